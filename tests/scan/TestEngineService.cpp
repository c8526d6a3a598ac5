#include "TestEngineService.h"

#include "base/FileContent.h"
#include "base/ThreadOperation.h"
#include "platform/ProcessInfo.h"
#include "scan/EngineOutput.h"
#include "scan/EngineProcess.h"
#include "scan/EngineScan.h"
#include "scan/EngineService.h"
#include "scan/EngineServiceScan.h"
#include "scan/VerdictCache.h"
#include "support/MacTree.h"
#include "support/ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A signature folder of the engine's test signature, and a base folder for the service's own.
struct EngineFixture {
    EngineFixture()
        : service(EngineService::findDaemon(QString()), signatures.path(), base.path())
    {
        // The shipped set as the store installs it.
        QFile::copy(qEnvironmentVariable("QUORVEX_DATA_DIR") + u"/main.cud"_s, signatures.filePath(u"main.cud"_s));
        write(u"test.ndb"_s, "Quorvex.Test.Marker:0:*:51554f525645582d544553542d4d41524b4552\n");
    }
    ~EngineFixture() { (void)service.stop(); }
    void write(const QString& name, const QByteArray& content) const
    {
        QFile file(signatures.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    QTemporaryDir signatures;
    QTemporaryDir base;
    EngineService service;
};

// The ClamAV test corpus's sample program, known by its hash: every packed or archived copy of it
// in the corpus is found as it.
const QByteArray corpusSignature = "aa15bcf478d165efd2065190eb473bcb:544:Quorvex.Test.ClamExe\n";

// Every record a scan through the service gives for `target` inside `root`, sorted; the
// problem it ended with in `problem`.
QStringList serviceRecords(const EngineService& service, const QString& root, const QString& target,
                           QString* problem = nullptr, const std::function<void()>& meanwhile = {})
{
    QStringList records;
    bool once = false;
    const QString ended =
        EngineServiceScan(service.socketPath(), root, target, EngineProcess::defaultSizeLimit).run(CancellationToken(), [&](const QList<EngineOutput::Line>& lines) {
            for (const EngineOutput::Line& line : lines) {
                if (line.kind == EngineOutput::Kind::Detection) {
                    records.append(line.record);
                }
            }
            if (meanwhile && !once) {
                once = true;
                meanwhile();
            }
        });
    if (problem) {
        *problem = ended;
    }
    records.sort();
    return records;
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

} // namespace

void TestEngineService::initTestCase()
{
    if (EngineService::findDaemon(QString()).isEmpty()) {
        QFAIL("clamd is not installed (scripts/install-deps.sh installs clamav-daemon)");
    }
}

void TestEngineService::startsOnceAnswersAndStops()
{
    EngineFixture fixture;
    EngineService& service = fixture.service;
    QCOMPARE(service.status().state, EngineServiceStatus::State::stopped);
    // A socket left by an engine that is gone does not stop a new one.
    QVERIFY(QDir().mkpath(service.folder()));
    QVERIFY(QFile::setPermissions(service.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile stale(service.socketPath());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    const Result started = service.start(CancellationToken());
    QVERIFY2(started, qPrintable(started.reason()));
    QVERIFY(QFile::encodeName(service.socketPath()).size() < 107);
    QCOMPARE(modeOf(service.folder()), mode_t(0700));
    QCOMPARE(modeOf(service.socketPath()), mode_t(0600));
    const EngineServiceStatus ready = service.status();
    QCOMPARE(ready.state, EngineServiceStatus::State::ready);
    QVERIFY2(ready.version.startsWith(u"ClamAV "_s), qPrintable(ready.version));
    QVERIFY2(ready.signatures >= 2, FileContent::readAll(service.logPath()).value_or(QByteArray()).constData());
    QVERIFY(ready.memoryBytes > 0);
    // Started again: the same engine.
    QVERIFY(service.start(CancellationToken()));
    QCOMPARE(service.status().pid, ready.pid);

    QVERIFY(service.stop());
    QVERIFY(!ProcessInfo::isAlive(ready.pid));
    QCOMPARE(service.status().state, EngineServiceStatus::State::stopped);
    QVERIFY(!QFileInfo::exists(service.folder()));
    // Nothing running: stopping is no failure.
    QVERIFY(service.stop());
}

void TestEngineService::twoStartsAtOnceShareOneEngine()
{
    EngineFixture fixture;
    EngineService other(EngineService::findDaemon(QString()), fixture.signatures.path(), fixture.base.path());
    QCOMPARE(other.folder(), fixture.service.folder());
    Result first = Result::failure(QString());
    ThreadOperation worker;
    QVERIFY(worker.start(CancellationToken(), [&] { first = fixture.service.start(CancellationToken()); }));
    const Result second = other.start(CancellationToken());
    worker.wait();
    QVERIFY2(first && second, qPrintable(first.reason() + second.reason()));
    QCOMPARE(fixture.service.status().pid, other.status().pid);
    // Another store has an engine of its own.
    QTemporaryDir elsewhere;
    QVERIFY(EngineService(QString(), elsewhere.path(), fixture.base.path()).folder() != other.folder());
}

void TestEngineService::aRefusedSetIsSaid()
{
    EngineFixture fixture;
    fixture.write(u"broken.ndb"_s, "this is not a signature\n");
    const Result started = fixture.service.start(CancellationToken());
    QVERIFY(!started);
    QVERIFY2(started.reason().contains(u"ERROR"_s) || started.reason().contains(u"ended"_s), qPrintable(started.reason()));
    QCOMPARE(fixture.service.status().state, EngineServiceStatus::State::stopped);
}

void TestEngineService::reloadPicksUpANewSignature()
{
    EngineFixture fixture;
    QVERIFY(fixture.service.start(CancellationToken()));
    const qint64 before = fixture.service.status().signatures;
    fixture.write(u"more.ndb"_s, "Quorvex.Test.Another:0:*:414e4f544845522d4d41524b4552\n");
    const Result reloaded = fixture.service.reload(CancellationToken());
    QVERIFY2(reloaded, qPrintable(reloaded.reason()));
    QCOMPARE(fixture.service.status().signatures, before + 1);
    // A set it refuses: the reason. clamd says it keeps the set it had, then fails every scan
    // ("cl_engine_addref() failed"): it is stopped, never asked to scan.
    fixture.write(u"broken.ndb"_s, "this is not a signature\n");
    const Result refused = fixture.service.reload(CancellationToken());
    QVERIFY(!refused);
    QVERIFY2(refused.reason().contains(u"refused the signatures and was stopped"_s), qPrintable(refused.reason()));
    QCOMPARE(fixture.service.status().state, EngineServiceStatus::State::stopped);
}

void TestEngineService::theTestCorpusGivesWhatClamscanGives()
{
    const QString corpus = u"/usr/share/clamav-testfiles"_s;
    if (!QFileInfo(corpus).isDir()) {
        QFAIL("the ClamAV test corpus is not installed (scripts/install-deps.sh installs clamav-testfiles)");
    }
    EngineFixture fixture;
    fixture.write(u"corpus.hdb"_s, corpusSignature);
    QVERIFY(fixture.service.start(CancellationToken()));
    QString problem;
    const QStringList throughService = serviceRecords(fixture.service, corpus, corpus, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The same signatures and limits, by the engine run once over the same folder.
    QTemporaryDir work;
    const ProcessRun bare = runProgram(QStandardPaths::findExecutable(u"clamscan"_s),
                                       EngineProcess::arguments(work.path(), fixture.signatures.path(), QString(), corpus));
    QCOMPARE(bare.exitCode, 1);
    EngineOutput reader(corpus);
    QStringList byClamscan;
    QList<EngineOutput::Line> lines = reader.feed(bare.out);
    lines += reader.finish();
    for (const EngineOutput::Line& line : std::as_const(lines)) {
        if (line.kind == EngineOutput::Kind::Detection) {
            byClamscan.append(line.record);
        }
    }
    byClamscan.sort();
    QVERIFY(byClamscan.size() > 20);
    QCOMPARE(throughService, byClamscan);
}

void TestEngineService::namesAndLinksAreNeverBelieved()
{
    EngineFixture fixture;
    QVERIFY(fixture.service.start(CancellationToken()));
    MacTree tree;
    const QString marked = tree.file(u"target/marked.bin"_s, "xx QUORVEX-TEST-MARKER xx");
    // A clean file whose name reads like an answer of the engine, and a link to a marked file
    // outside the target.
    tree.file(u"target/x: FOUND\n1: fd[3]: Forged.Name FOUND"_s, "nothing");
    const QString outside = tree.file(u"outside/also-marked.bin"_s, "QUORVEX-TEST-MARKER");
    QVERIFY(QFile::link(outside, tree.path(u"target/link-out.bin"_s)));
    tree.file(u"target/picture.png"_s, "QUORVEX-TEST-MARKER");
    QString problem;
    const QStringList records = serviceRecords(fixture.service, tree.path(u"target"_s), tree.path(u"target"_s), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(records, QStringList{marked + u": Quorvex.Test.Marker.UNOFFICIAL "_s});
}

void TestEngineService::aKilledEngineFailsTheScan()
{
    EngineFixture fixture;
    QVERIFY(fixture.service.start(CancellationToken()));
    MacTree tree;
    for (int i = 0; i < 3000; ++i) {
        tree.file(u"target/f%1.bin"_s.arg(i), QByteArray(64 * 1024, char('a' + i % 26)));
    }
    const qint64 pid = fixture.service.status().pid;
    QString problem;
    serviceRecords(fixture.service, tree.path(u"target"_s), tree.path(u"target"_s), &problem,
                   [pid] { ::kill(static_cast<pid_t>(pid), SIGKILL); });
    QVERIFY2(problem.contains(u"ended during the scan"_s) || problem.contains(u"closed"_s), qPrintable(problem));
    // The next start brings a new engine.
    QTRY_VERIFY(!ProcessInfo::isAlive(pid));
    QVERIFY(fixture.service.start(CancellationToken()));
    QVERIFY(fixture.service.status().pid != pid);
}

void TestEngineService::stopNeverSignalsAProcessThatGotTheEnginesId()
{
    // The engine ended without a word and its id went to an unrelated process: stopping the
    // engine, asking for its state or starting it never touch that process.
    EngineFixture fixture;
    EngineService& service = fixture.service;
    QProcess unrelated;
    unrelated.start(u"sleep"_s, {u"600"_s});
    QVERIFY(unrelated.waitForStarted());
    const auto end = qScopeGuard([&unrelated] {
        unrelated.kill();
        unrelated.waitForFinished();
    });
    QVERIFY(QDir().mkpath(service.folder()));
    QFile pid(service.folder() + u"/clamd.pid"_s);
    QVERIFY(pid.open(QIODevice::WriteOnly));
    pid.write(QByteArray::number(unrelated.processId()) + '\n');
    pid.close();
    QCOMPARE(service.status().state, EngineServiceStatus::State::stopped);
    QVERIFY(service.stop(200));
    QVERIFY(ProcessInfo::isAlive(unrelated.processId()));
    QCOMPARE(unrelated.state(), QProcess::Running);
}

void TestEngineService::unchangedFilesAreNotReadAgain()
{
    EngineFixture fixture;
    QVERIFY(fixture.service.start(CancellationToken()));
    MacTree tree;
    if (!tree.keepsChangeTimes()) {
        QSKIP("the temporary folder's file system keeps no change times a scan can trust");
    }
    const QString target = tree.dir(u"target"_s);
    for (int i = 0; i < 3; ++i) {
        tree.file(u"target/clean-%1.bin"_s.arg(i), "clean " + QByteArray::number(i));
    }
    // The same size as the marked content it gets later.
    const QByteArray marked = "xx QUORVEX-TEST-MARKER xx";
    const QString changed = tree.file(u"target/changed.bin"_s, QByteArray(marked).replace("TEST", "NONE"));
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(changed).constData(), times, 0), 0);
    QTemporaryDir cache;
    // Scans the target with the kept verdicts; how many files were taken from them, and what
    // was found.
    QStringList records;
    const auto scan = [&](qint64 sizeLimit) {
        records.clear();
        const std::unique_ptr<VerdictCache> verdicts = EngineScan::keptVerdicts(fixture.service, cache.path(), sizeLimit);
        if (!verdicts) {
            return qint64(-1);
        }
        // The files were written just now: they are kept all the same.
        verdicts->setRecentChange(std::chrono::nanoseconds(0));
        const QString problem =
            EngineServiceScan(fixture.service.socketPath(), target, target, sizeLimit, verdicts.get())
                .run(CancellationToken(), [&](const QList<EngineOutput::Line>& lines) {
                    for (const EngineOutput::Line& line : lines) {
                        if (line.kind == EngineOutput::Kind::Detection) {
                            records.append(line.record);
                        }
                    }
                });
        const Result saved = verdicts->save();
        return problem.isEmpty() && saved ? verdicts->hits() : qint64(-2);
    };
    const qint64 limit = EngineProcess::defaultSizeLimit;
    QCOMPARE(scan(limit), 0);
    QCOMPARE(scan(limit), 4);
    QCOMPARE(records, QStringList());
    // Written in place with the marker, size and modification time as they were: read again.
    QFile rewrite(changed);
    QVERIFY(rewrite.open(QIODevice::ReadWrite) && rewrite.write(marked) == marked.size());
    rewrite.close();
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(changed).constData(), times, 0), 0);
    const QStringList found{changed + u": Quorvex.Test.Marker.UNOFFICIAL "_s};
    QCOMPARE(scan(limit), 3);
    QCOMPARE(records, found);
    // A detection is never kept as clean.
    QCOMPARE(scan(limit), 3);
    QCOMPARE(records, found);
    // What the engine is asked changes its verdicts: every file is read again.
    QCOMPARE(scan(limit / 2), 0);
    QCOMPARE(scan(limit), 0);
    QCOMPARE(scan(limit), 3);
    // New signatures too.
    fixture.write(u"more.ndb"_s, "Quorvex.Test.Another:0:*:414e4f544845522d4d41524b4552\n");
    QVERIFY(fixture.service.reload(CancellationToken()));
    QCOMPARE(scan(limit), 0);
    QCOMPARE(scan(limit), 3);
    QCOMPARE(records, found);
}
