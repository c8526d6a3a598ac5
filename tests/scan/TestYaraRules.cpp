#include "TestYaraRules.h"
#include "ScanTests.h"

#include "scan/ScanSession.h"
#include "scan/YaraRules.h"
#include "support/ScanFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A file of two read blocks (1 MiB each) whose marker starts three bytes before the boundary.
QByteArray acrossBlocks(const QByteArray& marker)
{
    QByteArray bytes(qsizetype(2) << 20, 'x');
    bytes.replace((qsizetype(1) << 20) - 3, marker.size(), marker);
    return bytes;
}

// A YARA rule whose string meets a file of "a" everywhere and verifies each hit slowly.
const QByteArray slowRule = "<virus name=\"Yara.Slow\"><item tipul=\"yara\" undeSaCaut=\"home\" ceSaCaut='rule slow "
                            "{ strings: $r = /(a|aa|aaa)+z/ condition: $r }'>Downloads</item></virus>";

// The processes this one started and that are still there (its YARA workers, in these tests).
qsizetype workerProcesses()
{
    qsizetype count = 0;
    for (const QString& task : QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(u"/proc/self/task/%1/children"_s.arg(task));
        if (list.open(QIODevice::ReadOnly)) {
            const QByteArray pids = list.readAll().simplified();
            count += pids.isEmpty() ? 0 : pids.count(' ') + 1;
        }
    }
    return count;
}

} // namespace

void TestYaraRules::yaraItemsOverATree()
{
    ScanFixture fixture;
    QTemporaryDir documents;
    fixture.process.documentsFolder = documents.path();
    fixture.addFiles({u"Users/ana/Downloads/a.txt=hello QUORVEX-MARK"_s, u"Users/ana/Downloads/b.txt=nothing here"_s,
                      u"Users/ana/Downloads/notes.md=QUORVEX-MARK"_s, u"Users/ana/Library/x.txt=QUORVEX-MARK"_s});
    fixture.tree.file(u"Users/ana/Downloads/span.txt"_s, acrossBlocks("QUORVEX-MARK SIGNED-MARK"));
    ScanSession session(fixture.context());
    // A rule with strings and a condition over the .txt files of Downloads; one whose condition
    // holds nowhere; one that does not compile and one that would read another file, neither of
    // which stops the others; a signature rule beside them over the same files (one read each).
    session.setRulesDocument(fixture.rules(
        "<virus name=\"Yara.Mark\"><item tipul=\"yara\" undeSaCaut=\"home\" filename=\"\\.txt$\" ceSaCaut='rule mark "
        "{ strings: $a = \"QUORVEX-MARK\" condition: $a and filesize &lt; 4MB }'>Downloads</item></virus>"
        "<virus name=\"Yara.Never\"><item tipul=\"yara\" undeSaCaut=\"home\" ceSaCaut='rule never { strings: $a = "
        "\"QUORVEX-MARK\" condition: $a and filesize &gt; 4MB }'>Downloads</item></virus>"
        "<virus name=\"Yara.Broken\"><item tipul=\"yara\" undeSaCaut=\"home\" ceSaCaut='rule broken { condition: "
        "$nope }'>Downloads</item></virus>"
        "<virus name=\"Yara.Include\"><item tipul=\"yara\" undeSaCaut=\"home\" ceSaCaut='include \"/etc/passwd\" rule "
        "i { condition: true }'>Downloads</item></virus>"
        "<virus name=\"Signed.Mark\"><item tipul=\"signatureInLocatia\" undeSaCaut=\"home\" ceSaCaut=\"SIGNED-MARK\">"
        "Downloads</item></virus>"
        // The placeholder shape of older databases: rule text, no location; it finds nothing.
        "<junk name=\"Reserved\"><item tipul=\"yara\">rule reserved { condition: true }</item></junk>"));
    QVERIFY(runQuickScan(session));
    QCOMPARE(sorted(session.detections().snapshot()),
             sorted(fixture.rooted({u"ROOT/Users/ana/Downloads/a.txt:Yara.Mark"_s,
                                    u"ROOT/Users/ana/Downloads/span.txt:Yara.Mark"_s,
                                    u"ROOT/Users/ana/Downloads/span.txt:Signed.Mark"_s})));
    const QStringList invalid = session.outcome().invalidRules;
    QCOMPARE(invalid.size(), 2);
    QVERIFY2(invalid.at(0).startsWith(u"Yara.Broken: line 1: "_s) && invalid.at(1).startsWith(u"Yara.Include: "_s),
             qPrintable(invalid.join(u'\n')));
    QVERIFY(session.outcome().timedOut.isEmpty());
    QVERIFY2(session.outcome().summary().endsWith(u"(2 rules could not be used)"_s), qPrintable(session.outcome().summary()));
}

void TestYaraRules::aYaraRuleThatRunsOutOfTimeIsReported()
{
    ScanFixture fixture;
    QTemporaryDir documents;
    fixture.process.documentsFolder = documents.path();
    fixture.tree.file(u"Users/ana/Downloads/big.bin"_s, QByteArray(200000, 'a'));
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(
        "<virus name=\"Yara.Slow\"><item tipul=\"yara\" undeSaCaut=\"home\" ceSaCaut='rule slow { condition: for all i "
        "in (0..filesize) : (for all j in (0..filesize) : (uint8(i) == uint8(j))) }'>Downloads</item></virus>"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.outcome().timedOut,
             fixture.rooted({u"YARA rules on ROOT/Users/ana/Downloads/big.bin"_s}));
    QVERIFY(session.detections().snapshot().isEmpty());
    // The time-out is the rule budget's two seconds, not the rule's hours.
    QVERIFY(clock.elapsed() < 15000);
}

void TestYaraRules::aYaraScanErrorIsNamedAsAnError()
{
    // libyara gives up on a string that matches too often (error 31): the file is named as a
    // failed search, not a time-out, and the scan is incomplete.
    ScanFixture fixture;
    QTemporaryDir documents;
    fixture.process.documentsFolder = documents.path();
    fixture.tree.file(u"Users/ana/Downloads/many.bin"_s, QByteArray(200000, 'a'));
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(
        "<virus name=\"Yara.Count\"><item tipul=\"yara\" undeSaCaut=\"home\" ceSaCaut='rule count { strings: $t = "
        "\"aaaa\" condition: #t in (filesize-1024..filesize) > 100 }'>Downloads</item></virus>"));
    QVERIFY(runQuickScan(session));
    const ScanOutcome& outcome = session.outcome();
    QVERIFY(outcome.timedOut.isEmpty());
    QCOMPARE(outcome.ruleErrors.size(), 1);
    QVERIFY2(outcome.ruleErrors.first().startsWith(fixture.tree.path(u"Users/ana/Downloads/many.bin: YARA failed"_s)),
             qPrintable(outcome.ruleErrors.first()));
    QCOMPARE(outcome.verdict(), ScanOutcome::Verdict::Incomplete);
    QCOMPARE(outcome.summary(), u"No threats found in what could be scanned; 1 search failed"_s);
}

void TestYaraRules::aSlowRegularExpressionKeepsTheBudget()
{
    // libyara checks its budget only between steps, and one step of this expression over 64 MB
    // takes far longer than the two seconds: the file is named as timed out all the same.
    ScanFixture fixture;
    QTemporaryDir documents;
    fixture.process.documentsFolder = documents.path();
    fixture.tree.file(u"Users/ana/Downloads/big.bin"_s, QByteArray(qsizetype(64) << 20, 'a'));
    // At most two seconds, whatever the file's size would give it.
    QVERIFY(fixture.defaults->setString(u"yaraTimeLimit"_s, u"2"_s));
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(slowRule));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.outcome().timedOut, fixture.rooted({u"YARA rules on ROOT/Users/ana/Downloads/big.bin"_s}));
    QCOMPARE(session.outcome().verdict(), ScanOutcome::Verdict::Incomplete);
    // The budget and a second, with room for the reading of the file around it.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // The worker that ran out of time is gone; the one still idle goes with the scan's rules.
    QTRY_COMPARE(workerProcesses(), 0);
}

void TestYaraRules::aStopEndsASlowYaraScanAtOnce()
{
    ScanFixture fixture;
    QTemporaryDir documents;
    fixture.process.documentsFolder = documents.path();
    fixture.tree.file(u"Users/ana/Downloads/big.bin"_s, QByteArray(qsizetype(64) << 20, 'a'));
    auto session = std::make_unique<ScanSession>(fixture.context());
    session->setRulesDocument(fixture.rules(slowRule));
    QSignalSpy ended(session.get(), &ScanSession::scanEnded);
    session->startQuickScan();
    // Once a worker runs the rule, the scan is stopped as Ctrl-C stops it, and the session goes.
    QTRY_VERIFY_WITH_TIMEOUT(workerProcesses() > 0 || !ended.isEmpty(), 30000);
    QVERIFY(ended.isEmpty());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(session->stopScan());
    session.reset();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(workerProcesses(), 0);
}

void TestYaraRules::everyHitCountsAndEveryRuleFileIsRead()
{
    ScanFixture fixture;
    QTemporaryDir documents;
    fixture.process.documentsFolder = documents.path();
    const QString yara = documents.path() + u"/Varo/yara"_s;
    QVERIFY(QDir().mkpath(yara));
    // A condition on where a string lies: its first hit is outside the range, its second in it
    // (as `yara` answers; libyara's fast mode stops at the first and misses it). In a .yara file.
    QFile later(yara + u"/later.yara"_s);
    QVERIFY(later.open(QIODevice::WriteOnly));
    later.write("rule later { strings: $m = \"QUORVEX-LATER\" condition: all of them in (1000..3000) }\n");
    later.close();
    // Names of rule files that are no readable file: each is named.
    QVERIFY(::mkfifo(QFile::encodeName(yara + u"/pipe.yar"_s).constData(), 0600) == 0);
    QVERIFY(QFile::link(yara + u"/nowhere"_s, yara + u"/gone.yar"_s));
    QByteArray content(4000, 'x');
    content.replace(10, 13, "QUORVEX-LATER");
    content.replace(2000, 13, "QUORVEX-LATER");
    fixture.tree.file(u"Users/ana/Downloads/twice.bin"_s, content);
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(
        "<virus name=\"Sig\"><item tipul=\"signatureInLocatia\" undeSaCaut=\"home\" ceSaCaut=\"NOWHERE\">"
        "Downloads</item></virus>"));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.detections().snapshot(), fixture.rooted({u"ROOT/Users/ana/Downloads/twice.bin:later"_s}));
    const QStringList invalid = sorted(session.outcome().invalidRules);
    QCOMPARE(invalid.size(), 2);
    QVERIFY2(invalid.at(0).startsWith(u"gone.yar: "_s) && invalid.at(1).startsWith(u"pipe.yar: "_s),
             qPrintable(invalid.join(u'\n')));
    QCOMPARE(session.outcome().userRuleFiles, QStringList{u"later.yara"_s});
}

void TestYaraRules::externalsAreSetForEachFile()
{
    // The externals rules of the field use are defined, and set for each file as the scanned
    // system names it.
    ScanFixture fixture;
    QTemporaryDir documents;
    fixture.process.documentsFolder = documents.path();
    const QString yara = documents.path() + u"/Varo/yara"_s;
    QVERIFY(QDir().mkpath(yara));
    QFile rules(yara + u"/externals.yar"_s);
    QVERIFY(rules.open(QIODevice::WriteOnly));
    rules.write("rule library { condition: extension == \"dylib\" and filetype == \"MACHO\" and filename == "
                "\"libx.dylib\" and filepath == \"/Users/ana/Downloads/libx.dylib\" and owner != \"\" }\n");
    rules.close();
    fixture.tree.file(u"Users/ana/Downloads/libx.dylib"_s, QByteArray("\xcf\xfa\xed\xfe", 4) + QByteArray(64, '\0'));
    fixture.tree.file(u"Users/ana/Downloads/liby.dylib"_s, QByteArray(68, 'x'));
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(
        "<virus name=\"Sig\"><item tipul=\"signatureInLocatia\" undeSaCaut=\"home\" ceSaCaut=\"NOWHERE\">"
        "Downloads</item></virus>"));
    QVERIFY(runQuickScan(session));
    QVERIFY(session.outcome().invalidRules.isEmpty());
    QCOMPARE(session.detections().snapshot(), fixture.rooted({u"ROOT/Users/ana/Downloads/libx.dylib:library"_s}));
}

void TestYaraRules::aLargeFileGetsTheTimeItsSizeNeeds()
{
    // About three seconds of processor time over 16 MB (a loop over every byte): more than the
    // two seconds a small file gets, within the two and one a megabyte this one gets. The
    // answer is the same on every run, however busy the machine.
    ScanFixture fixture;
    QTemporaryDir documents;
    fixture.process.documentsFolder = documents.path();
    QByteArray content(qsizetype(16) << 20, 'a');
    content.append("1234");
    fixture.tree.file(u"Users/ana/Downloads/large.bin"_s, content);
    for (int run = 0; run < 2; ++run) {
        ScanSession session(fixture.context());
        session.setRulesDocument(fixture.rules(
            "<virus name=\"Yara.Loop\"><item tipul=\"yara\" undeSaCaut=\"home\" ceSaCaut='rule loop { condition: "
            "for any i in (0..filesize - 4) : (uint8(i) == 0x7a or uint8(i + 1) == 0x7a or uint8(i + 2) == 0x7a or "
            "uint8(i + 3) == 0x7a or uint32be(i) == 0x31323334) }'>Downloads</item></virus>"));
        QVERIFY(runQuickScan(session));
        QVERIFY2(session.outcome().timedOut.isEmpty(), qPrintable(session.outcome().timedOut.join(u'\n')));
        QCOMPARE(session.detections().snapshot(), fixture.rooted({u"ROOT/Users/ana/Downloads/large.bin:Yara.Loop"_s}));
    }
}

void TestYaraRules::aCompiledSetIsKeptAndLoaded()
{
    QTemporaryDir cache;
    // Made by the first set kept, for this account only.
    const QString folder = cache.path() + u"/yara"_s;
    QTemporaryDir files;
    const QString sample = files.filePath(u"sample.bin"_s);
    QFile file(sample);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a KEPT-MARK here");
    file.close();
    const QList<YaraRules::Source> sources{{u"broken"_s, "rule broken { condition: $nope }"},
                                           {u"mark"_s, "rule mark { strings: $a = \"KEPT-MARK\" condition: $a and filename == \"sample.bin\" }"}};
    const auto matchesOf = [&](const std::shared_ptr<const YaraRules>& rules) {
        QFile opened(sample);
        if (!rules || !opened.open(QIODevice::ReadOnly)) {
            return QStringList{u"(no set)"_s};
        }
        const YaraRules::Result result =
            rules->scan(opened.handle(), opened.size(), std::chrono::seconds(2), YaraRules::externalsOf(opened.handle(), sample));
        QStringList names;
        for (const YaraRules::Match& match : result.matches) {
            names.append(u"%1:%2"_s.arg(match.source).arg(match.rule));
        }
        return names;
    };
    // Compiled and kept; then loaded as it was kept (the file is not written again), with the
    // same answer and the same source named as broken.
    QList<YaraRules::Invalid> invalid;
    QCOMPARE(matchesOf(YaraRules::compile(sources, &invalid, folder)), QStringList{u"1:mark"_s});
    const QStringList kept = QDir(folder).entryList({u"*.yarc"_s}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    struct stat first {};
    QCOMPARE(::stat(QFile::encodeName(folder + u'/' + kept.first()).constData(), &first), 0);
    QList<YaraRules::Invalid> again;
    QCOMPARE(matchesOf(YaraRules::compile(sources, &again, folder)), QStringList{u"1:mark"_s});
    struct stat second {};
    QCOMPARE(::stat(QFile::encodeName(folder + u'/' + kept.first()).constData(), &second), 0);
    QCOMPARE(second.st_ino, first.st_ino);
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.first().name, u"broken"_s);
    QCOMPARE(again.first().error, invalid.first().error);
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
             QFile::Permissions());
    // A changed source is another set: compiled, kept in place of the old one.
    QList<YaraRules::Source> changed = sources;
    changed[1].text.replace("KEPT-MARK", "OTHER-MARK");
    QCOMPARE(matchesOf(YaraRules::compile(changed, nullptr, folder)), QStringList());
    const QStringList now = QDir(folder).entryList({u"*.yarc"_s}, QDir::Files);
    QCOMPARE(now.size(), 1);
    QVERIFY(now.first() != kept.first());
}

void TestYaraRules::aLargeSetCompilesWithinItsBound()
{
    // A rule file of 5 MB, as the field's combined sets are: read, compiled and run by a scan.
    ScanFixture fixture;
    QTemporaryDir documents;
    QTemporaryDir cache;
    fixture.process.documentsFolder = documents.path();
    fixture.process.cacheFolder = cache.path();
    const QString yara = documents.path() + u"/Varo/yara"_s;
    QVERIFY(QDir().mkpath(yara));
    QByteArray text;
    for (int i = 0; i < 5000; ++i) {
        text += "rule big_" + QByteArray::number(i) + " { meta: note = \"" + QByteArray(950, 'n') +
                "\" strings: $a = \"QUORVEX-BIG-" + QByteArray::number(i).rightJustified(6, '0') +
                "\" condition: $a }\n";
    }
    QVERIFY(text.size() > 5000000);
    QFile big(yara + u"/big.yar"_s);
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write(text);
    big.close();
    fixture.tree.file(u"Users/ana/Downloads/one.txt"_s, "QUORVEX-BIG-004321");
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(
        "<virus name=\"Sig\"><item tipul=\"signatureInLocatia\" undeSaCaut=\"home\" ceSaCaut=\"NOWHERE\">"
        "Downloads</item></virus>"));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.detections().snapshot(), fixture.rooted({u"ROOT/Users/ana/Downloads/one.txt:big_4321"_s}));
    QCOMPARE(session.outcome().invalidRules, QStringList());
    QCOMPARE(session.outcome().userRuleFiles, QStringList{u"big.yar"_s});

    // Compiling is bounded in processor time, and a stop ends it: no set then, every source named
    // with the reason, and nothing kept. The answer is the same however soon the end was seen.
    const QList<YaraRules::Source> sources{{u"big.yar"_s, text}, {u"small"_s, "rule small { condition: true }"}};
    const CancellationToken stopped;
    stopped.cancel();
    const struct {
        std::chrono::milliseconds budget;
        const CancellationToken* cancel;
        QString reason;
    } cases[] = {{std::chrono::milliseconds(1), nullptr, u"compiling the rules took more than 1 ms"_s},
                 {YaraRules::defaultCompileBudget, &stopped, u"compiling the rules was stopped"_s}};
    QTemporaryDir bounded;
    for (const auto& bound : cases) {
        QList<YaraRules::Invalid> invalid;
        QVERIFY(!YaraRules::compile(sources, &invalid, bounded.path(), bound.budget, bound.cancel));
        QCOMPARE(invalid.size(), 2);
        for (const YaraRules::Invalid& source : std::as_const(invalid)) {
            QCOMPARE(source.error, bound.reason);
        }
        QCOMPARE(QDir(bounded.path()).entryList(QDir::Files), QStringList());
    }
}

void TestYaraRules::theRulePassReadsOnlyWhatChanged()
{
    // A signature rule and a YARA rule that looks at the name a file is seen by.
    ScanFixture fixture;
    QTemporaryDir documents;
    QTemporaryDir cache;
    fixture.process.documentsFolder = documents.path();
    fixture.process.cacheFolder = cache.path();
    if (!fixture.tree.keepsChangeTimes()) {
        QSKIP("the temporary folder's file system keeps no change times a scan can trust");
    }
    const QString yara = documents.path() + u"/Varo/yara"_s;
    QVERIFY(QDir().mkpath(yara));
    QFile named(yara + u"/named.yar"_s);
    QVERIFY(named.open(QIODevice::WriteOnly));
    named.write("rule named { condition: filename == \"evil.bin\" }\n");
    named.close();
    const QString first = fixture.tree.file(u"Users/ana/Downloads/a.bin"_s, "clean a");
    fixture.tree.file(u"Users/ana/Downloads/b.bin"_s, "clean b");
    const QString changed = fixture.tree.file(u"Users/ana/Downloads/c.bin"_s, "clean cc");
    const auto scan = [&fixture](QStringList* found) {
        ScanSession session(fixture.context());
        session.setRulesDocument(fixture.rules(
            "<virus name=\"Sig\"><item tipul=\"signatureInLocatia\" undeSaCaut=\"home\" ceSaCaut=\"MARK\">"
            "Downloads</item></virus>"));
        if (!runQuickScan(session)) {
            return qint64(-1);
        }
        *found = session.detections().snapshot();
        return session.outcome().fromCache;
    };
    QStringList found;
    // Kept once seen (a file changed a moment ago is read and not kept yet); then not read again.
    QVERIFY(scan(&found) >= 0);
    QVERIFY(scan(&found) >= 0);
    QCOMPARE(scan(&found), 3);
    QCOMPARE(found, QStringList());
    // Written in place with the signature, size and modification time as they were: read again.
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(changed).constData(), &before), 0);
    QFile rewrite(changed);
    QVERIFY(rewrite.open(QIODevice::ReadWrite) && rewrite.write("MARK cc") == 7);
    rewrite.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(changed).constData(), times, 0), 0);
    QCOMPARE(scan(&found), 2);
    QCOMPARE(found, fixture.rooted({u"ROOT/Users/ana/Downloads/c.bin:Sig"_s}));
    // The same file under a name the YARA rule looks at: its verdict under the other name is not
    // this one's.
    QCOMPARE(::link(QFile::encodeName(first).constData(),
                    QFile::encodeName(fixture.tree.path(u"Users/ana/Downloads/evil.bin"_s)).constData()),
             0);
    // (The link changed the file's change time: it is kept again after a scan or two.)
    for (int again = 0; again < 3; ++again) {
        QVERIFY(scan(&found) >= 1);
        QVERIFY2(found.contains(fixture.rooted({u"ROOT/Users/ana/Downloads/evil.bin:named"_s}).first()),
                 qPrintable(found.join(u'\n')));
    }
}

void TestYaraRules::publicRulesAnswerAsYaraDoes()
{
    // Rule files nobody on the project wrote (data/yara-rules/README.md), over files made to meet
    // some of them and a real program: every (file, rule) pair as the yara command answers it.
    const QString yaraCommand = QStandardPaths::findExecutable(u"yara"_s);
    if (yaraCommand.isEmpty()) {
        QSKIP("the yara command is not installed (Debian: apt-get install yara)");
    }
    ScanFixture fixture;
    QTemporaryDir documents;
    fixture.process.documentsFolder = documents.path();
    const QString yara = documents.path() + u"/Varo/yara"_s;
    QVERIFY(QDir().mkpath(yara));
    const QDir published(QStringLiteral(QUORVEX_TEST_DATA_DIR) + u"/yara-rules"_s);
    const QStringList ruleFiles = published.entryList({u"*.yar"_s}, QDir::Files, QDir::Name);
    QVERIFY(ruleFiles.size() >= 6);
    for (const QString& name : ruleFiles) {
        QVERIFY(QFile::copy(published.filePath(name), yara + u'/' + name));
    }
    fixture.tree.file(u"Users/ana/Downloads/eicar.com"_s,
                      "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
    fixture.tree.file(u"Users/ana/Downloads/leverage.bin"_s,
                      "ioreg -l | grep \"IOPlatformSerialNumber\" | awk -F\n+:Users:Shared:UserEvent.app:Contents:MacOS:\n"
                      "rm '/Users/Shared/UserEvent.app/Contents/Resources/UserEvent.icns'\n"
                      "osascript -e 'tell application \"System Events\" to get the hidden of every login item'\n"
                      "osascript -e 'tell application \"System Events\" to get the name of every login item'\n"
                      "osascript -e 'tell application \"System Events\" to get the path of every login item'\n" +
                          QByteArray("serverVisible \0", 15));
    fixture.tree.file(u"Users/ana/Downloads/bundled"_s, "\xcf\xfa\xed\xfe....pyi-runtime-tmpdir....");
    fixture.tree.file(u"Users/ana/Downloads/router.bin"_s,
                      "\x7f" "ELF Myname--is: busybox iptables -A INPUT -p tcp --destination-port 7547 -j DROP "
                      "busybox iptables -A INPUT -p tcp --destination-port 5555 -j DROP /proc/net/tcp");
    fixture.tree.file(u"Users/ana/Downloads/notes.txt"_s, "nothing to see");
    QFile program(QStandardPaths::findExecutable(u"true"_s));
    QVERIFY(program.open(QIODevice::ReadOnly));
    fixture.tree.file(u"Users/ana/Downloads/true"_s, program.readAll());
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(
        "<virus name=\"Sig\"><item tipul=\"signatureInLocatia\" undeSaCaut=\"home\" ceSaCaut=\"NOWHERE\">"
        "Downloads</item></virus>"));
    QVERIFY(runQuickScan(session));
    QVERIFY2(session.outcome().invalidRules.isEmpty(), qPrintable(session.outcome().invalidRules.join(u'\n')));
    QStringList ours = session.detections().snapshot();
    ours.sort();

    // The oracle: each rule file on its own over the same folder ("RULE PATH" a line).
    const QString downloads = fixture.tree.path(u"Users/ana/Downloads"_s);
    QStringList theirs;
    for (const QString& name : ruleFiles) {
        QProcess run;
        run.start(yaraCommand, {u"-w"_s, u"-r"_s, yara + u'/' + name, downloads});
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitCode(), 0);
        for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
            if (const qsizetype blank = line.indexOf(' '); blank > 0) {
                theirs.append(QString::fromUtf8(line.mid(blank + 1)) + u':' + QString::fromUtf8(line.left(blank)));
            }
        }
    }
    theirs.sort();
    QCOMPARE(ours, theirs);
    // Not a vacuous agreement: the files made to meet rules met them.
    QVERIFY2(ours.size() >= 4, qPrintable(ours.join(u'\n')));
}

void TestYaraRules::usersOwnRulesAndUnknownTypes()
{
    ScanFixture fixture;
    QTemporaryDir documents;
    fixture.process.documentsFolder = documents.path();
    const QString yara = documents.path() + u"/Varo/yara"_s;
    QVERIFY(QDir().mkpath(yara));
    QFile mine(yara + u"/mine.yar"_s);
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("rule user_hello { strings: $h = \"hello\" condition: $h }\n");
    mine.close();
    QFile bad(yara + u"/bad.yar"_s);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("rule bad {");
    bad.close();
    fixture.addFiles({u"Users/ana/Downloads/a.txt=hello"_s, u"Users/ana/Desktop/c.txt=hello"_s});
    ScanSession session(fixture.context());
    // The user's rules run over every file the pass reads (here, those of a signature rule), with
    // a rule document of the user's own too; a rule of a type this version does not know is named.
    session.setRulesDocument(fixture.rules(
        "<virus name=\"Sig\"><item tipul=\"signatureInLocatia\" undeSaCaut=\"home\" ceSaCaut=\"NOWHERE\">"
        "Downloads</item></virus><virus name=\"Future\"><item tipul=\"quantum\">Downloads</item></virus>"));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.detections().snapshot(), fixture.rooted({u"ROOT/Users/ana/Downloads/a.txt:user_hello"_s}));
    const ScanOutcome& outcome = session.outcome();
    QCOMPARE(outcome.invalidRules.size(), 1);
    QVERIFY(outcome.invalidRules.first().startsWith(u"bad.yar: "_s));
    QCOMPARE(outcome.unknownRules, QStringList{u"Future (type 11)"_s});
    QCOMPARE(outcome.userRuleFiles, QStringList{u"mine.yar"_s});
    QCOMPARE(outcome.summary(), u"We have detected: 1 virus hidden into your Mac (2 rules could not be used) "
                                "(with your YARA rules: mine.yar)"_s);
    // A collection of many files is counted past the first two.
    ScanOutcome many = outcome;
    many.userRuleFiles = {u"a.yar"_s, u"b.yar"_s, u"c.yar"_s, u"d.yara"_s};
    QVERIFY2(many.summary().endsWith(u"(with your YARA rules: a.yar, b.yar and 2 more files)"_s), qPrintable(many.summary()));
}
