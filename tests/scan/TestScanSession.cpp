/*
 * Drives a scan session end to end over a fixture tree. It covers the update step before a quick
 * scan, progress percentages, summaries and rows, rule documents and sealed databases that cannot
 * be opened, and the refusal of overlapping scans. Rules reach a session in one of two ways: as a
 * plain document through setRulesDocument, or as a container sealed with ContainerSealer and
 * written into the test store, which the session opens when no document is set. Later tests
 * destroy or stop sessions at varied moments, even while an access question is pending, and check
 * that nothing of one scan reaches the next.
 */
#include "TestScanSession.h"
#include "ScanTests.h"
#include "support/TestStore.h"
#include "database/DatabaseKeys.h"

#include "support/ScanFixture.h"
#include "base/FileContent.h"
#include "base/Settings.h"
#include "database/ContainerSealer.h"
#include "database/DatabaseStore.h"
#include "scan/RuleDatabaseJob.h"
#include "scan/ScanSession.h"
#include "support/MacTree.h"
#include "support/LocalHttpServer.h"

#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Replaces the store's rule database.
void installRuleDatabase(const QByteArray& container)
{
    // A fresh store may lack the malware folder, so it is created before the atomic write. A
    // failed QVERIFY here returns from this helper only; the test is marked failed but the caller
    // goes on.
    QDir().mkpath(testStore().malwareFolder());
    QVERIFY(FileContent::writeAtomically(testStore().malwareDatabase(), container));
}

// Wraps the body in the declaration and the db root that a rule document needs. The password
// defaults to the rule database key; any other password gives a container the session cannot
// decrypt, which the wrong-password row relies on.
QByteArray sealedRules(const QByteArray& body, const QString& password = DatabaseKeys::ruleDatabase())
{
    return *ContainerSealer::seal("<?xml version=\"1.0\"?><db>" + body + "</db>", password);
}

} // namespace

// Each row sets how the local server behaves, the update step the session must report, a prefix
// its failure text must start with (an empty prefix matches any text), and how many detections the
// scan then makes.
void TestScanSession::preScanUpdateStartsTheScan_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<ScanProgress::UpdateStep>("step");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("detections");
    using Step = ScanProgress::UpdateStep;
    QTest::newRow("up to date") << u"same"_s << Step::UpToDate << QString() << 0;
    // A 404 on hash.check means no version is offered; it is reported as an unavailable server,
    // not as a failure.
    QTest::newRow("no version") << u"404"_s << Step::ServerUnavailable << QString() << 0;
    // Only the new database finds the agent, so one detection proves the update was installed
    // before the rules ran.
    QTest::newRow("a new version") << u"new"_s << Step::Installed << QString() << 1;
    // Here hash.check is served, but the archive request answers 500. The update fails, the scan
    // still runs with the old database, and it finds nothing.
    QTest::newRow("a failed download") << u"broken"_s << Step::Failed << u"the server answered 500"_s << 0;
    // The lock taken below makes the update step back off, and the scan runs with the installed
    // database.
    QTest::newRow("another update running") << u"locked"_s << Step::AnotherUpdateRunning << QString() << 0;
}

void TestScanSession::preScanUpdateStartsTheScan()
{
    QFETCH(QString, server);
    QFETCH(ScanProgress::UpdateStep, step);
    QFETCH(QString, failure);
    QFETCH(int, detections);
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Library/LaunchAgents/com.new.agent.plist=<plist/>"_s});
    // The installed database finds nothing here; the served one finds the agent.
    QDir(testStore().root() + u"/Varo"_s).removeRecursively();
    // The store is emptied first, so installing at startup must report nothing before this test's
    // own files are written.
    QVERIFY(testStore().installAtStartup().isEmpty());
    installRuleDatabase(sealedRules("<virus name=\"Old\"><item tipul=\"locatia\">/nothing</item></virus>"));
    // The store holds v1. The server's hash.check says v1 only in the "same" row, so every other
    // row sees a newer version.
    QVERIFY(FileContent::writeAtomically(testStore().hashFile(), "v1"));
    LocalHttpServer updates;
    fixture.process.updateServer = updates.base().toString();
    updates.writeFile(u"hash.check"_s, server == u"same"_s ? "v1" : "v2");
    if (server == u"404"_s) {
        // The 404 applies to the version file and the 500 to the archive, so these two rows fail
        // at different steps.
        updates.setStatus(u"/hash.check"_s, 404);
    } else if (server == u"broken"_s) {
        updates.setStatus(u"/temp.zip"_s, 500);
    }
    QTemporaryDir archive;
    // The open creates an empty file first; the atomic write then replaces it with the sealed new
    // database.
    QFile(archive.path() + u"/malware.db"_s).open(QIODevice::WriteOnly);
    QVERIFY(FileContent::writeAtomically(
        archive.path() + u"/malware.db"_s,
        sealedRules("<virus name=\"New\"><item tipul=\"locatia\">/Users/ana/Library/LaunchAgents/"
                    "com.new.agent.plist</item></virus>")));
    QVERIFY(FileContent::writeAtomically(archive.path() + u"/hash.check"_s, "v2"));
    // The -j flag stores both files without their folders, so the archive served as temp.zip holds
    // malware.db and hash.check at its top. This needs a zip tool on the path; QProcess::execute
    // returns a non-zero value when it cannot run.
    QCOMPARE(QProcess::execute(u"zip"_s, {u"-q"_s, u"-j"_s, updates.folder() + u"/temp.zip"_s,
                                          archive.path() + u"/malware.db"_s, archive.path() + u"/hash.check"_s}),
             0);

    // Another process updating: its lock in the work folder.
    QLockFile other(testStore().workFolder() + u"/update.lock"_s);
    // Only the locked row takes the lock, and tryLock(0) returns at once. The lock is held until
    // the function returns, so it spans the whole scan.
    QVERIFY(server != u"locked"_s || other.tryLock(0));
    ScanSession session(fixture.context());
    // A zero delay lets the rule pass begin right after the update step, without a pause between
    // them.
    session.setUpdateCompletionDelay(0);
    QVERIFY(runQuickScan(session));
    // Every row, including a failed update, ends the scan without an error; an update failure is
    // kept apart in progress().updateFailure.
    QVERIFY2(session.outcome().error.isEmpty(), qPrintable(session.outcome().error));
    QCOMPARE(session.progress().updateStep, step);
    QVERIFY2(session.progress().updateFailure.startsWith(failure), qPrintable(session.progress().updateFailure));
    // An update run before a scan never opens the update window.
    QVERIFY(!session.progress().updateWindowShown);
    QCOMPARE(session.detections().count(), detections);
}

void TestScanSession::percentageRunsPerThreatAndReturnsToZero()
{
    ScanFixture fixture;
    // Four threat entries under three element names, one of them with no item. Each entry is one
    // progress step, so the maximum is 4.
    const QString rules = fixture.rules("<virus name=\"A\"><item tipul=\"locatia\">/a</item></virus>"
                                        "<virus name=\"B\"/><junk name=\"C\"/><ads_adware name=\"D\"/>");
    ScanSession session(fixture.context());
    session.setRulesDocument(rules);
    QStringList shown;
    // progressChanged can fire more often than the percentage changes, so only a value that
    // differs from the last one shown is kept, formatted with two decimals.
    connect(&session, &ScanSession::progressChanged, &session, [&] {
        const QString percent = QString::number(session.progress().percent, 'f', 2);
        if (shown.isEmpty() || shown.last() != percent) {
            shown.append(percent);
        }
    });
    QVERIFY(runQuickScan(session));
    // With four threats the steps are 0, 25, 50 and 75. The value 100.00 is never shown: the scan
    // ends and the bar returns to 0.
    QCOMPARE(shown, (QStringList{u"0.00"_s, u"25.00"_s, u"50.00"_s, u"75.00"_s, u"0.00"_s}));
    // The value is reset after the end while the maximum keeps the threat count.
    QCOMPARE(session.progress().progressValue, 0.0);
    QCOMPARE(session.progress().progressMaximum, 4.0);
}

void TestScanSession::summaryAndRows_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("paths");

    // Each entry is a path relative to the tree root, with its content after "="; empty content
    // makes an empty file. The summary says "virus" for one detection and "viruses" for two.
    QTest::newRow("one") << QStringList{u"Library/LaunchAgents/one.plist="_s}
                         << u"We have detected: 1 virus hidden into your Mac"_s
                         << QStringList{u"ROOT/Library/LaunchAgents/one.plist"_s};
    QTest::newRow("two") << QStringList{u"Library/LaunchAgents/one.plist="_s,
                                        u"Library/LaunchAgents/two.plist="_s}
                         << u"We have detected: 2 viruses hidden into your Mac"_s
                         << QStringList{u"ROOT/Library/LaunchAgents/one.plist"_s,
                                        u"ROOT/Library/LaunchAgents/two.plist"_s};
}

void TestScanSession::summaryAndRows()
{
    QFETCH(QStringList, files);
    QFETCH(QString, summary);
    QFETCH(QStringList, paths);

    ScanFixture fixture;
    fixture.addFiles(files);
    const QString rules = fixture.rules(
        "<virus name=\"First\"><item tipul=\"locatia\">/Library/LaunchAgents//one.plist</item></virus>"
        "<virus name=\"Second\"><item tipul=\"locatia\">/Library/LaunchAgents/two.plist</item></virus>");
    ScanSession session(fixture.context());
    session.setRulesDocument(rules);
    QVERIFY(runQuickScan(session));

    QCOMPARE(session.outcome().summary(), summary);
    // The running detection counter is back to zero at the end, while the results still hold the
    // rows.
    QCOMPARE(session.progress().detectionCount, 0);
    QCOMPARE(session.progress().phase, ScanProgress::Phase::Ready);
    // The first rule's path has a doubled slash, yet pathsToRemove lists it with a single one.
    QCOMPARE(session.results().pathsToRemove(), fixture.rooted(paths));
    QCOMPARE(session.results().resultRows().size(), paths.size());
    QCOMPARE(session.results().resultRows().first().malwareName, u"First"_s);
    // The raw record keeps what the rule wrote; the row collapses the doubled separator.
    QVERIFY(session.detections().snapshot().first().contains(u"LaunchAgents//one.plist:First"_s));
    QVERIFY(!session.outcome().clean());
}

void TestScanSession::skippedRuleTypesStillEndCleanly()
{
    ScanFixture fixture;
    fixture.addFiles({u"present="_s});
    ScanSession session(fixture.context());
    // Three items: a yara item with no rule text, an item of an unknown type, and an item with no
    // type at all.
    session.setRulesDocument(
        fixture.rules("<virus name=\"A\"><item tipul=\"yara\">/present</item>"
                      "<item tipul=\"unknown\">/present</item><item>/present</item></virus>"));
    QList<qsizetype> counts;
    connect(&session, &ScanSession::progressChanged, &session,
            [&] { counts.append(session.progress().detectionCount); });
    QVERIFY(runQuickScan(session));
    QVERIFY(session.detections().snapshot().isEmpty());
    // A YARA item without rule text finds nothing; items of no known type are counted.
    QCOMPARE(session.outcome().unknownRules, (QStringList{u"A (type 11)"_s, u"A (type 11)"_s}));
    QCOMPARE(session.outcome().summary(), u"Your Mac is clean (2 rules could not be used)"_s);
    // No detection was ever counted during the scan, not even briefly.
    QVERIFY(!counts.contains(1));
}

void TestScanSession::unreadableRulesEndTheSession_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reason");
    // The malformed row is not closed properly, and its reason names the line of the error. The
    // "-" row names a file that is never created.
    QTest::newRow("malformed") << QByteArray("<db><virus name=\"A\"><item>x</item></db>") << u"line 1"_s;
    QTest::newRow("empty") << QByteArray() << u"empty"_s;
    QTest::newRow("missing") << QByteArray("-") << u"cannot read"_s;
}

void TestScanSession::unreadableRulesEndTheSession()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, reason);
    ScanFixture fixture;
    const QString rules =
        document == "-" ? fixture.tree.path(u"missing.xml"_s) : fixture.tree.file(u"rules.xml"_s, document);
    ScanSession session(fixture.context());
    session.setRulesDocument(rules);
    QVERIFY(runQuickScan(session));
    QVERIFY(session.outcome().failure().startsWith(u"The malware database could not be opened: "_s));
    QVERIFY2(session.outcome().failure().contains(reason), qPrintable(session.outcome().failure()));
    QVERIFY(session.progress().buttonsEnabled);
    // A failed opening must never be summed up as clean, and it must leave the buttons enabled and
    // the phase Ready.
    QVERIFY(session.outcome().summary() != u"Your Mac is clean"_s);
    QCOMPARE(session.progress().phase, ScanProgress::Phase::Ready);
    QVERIFY(!session.outcome().clean());
}

void TestScanSession::buttonsBlockedWhileScanningAndSessionReset()
{
    ScanFixture fixture;
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules("<virus name=\"A\"/>"));
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    // startQuickScan returns while the scan runs, so the checks below see the running state before
    // ended.wait lets it finish.
    session.startQuickScan();
    QVERIFY(!session.progress().buttonsEnabled);
    QCOMPARE(session.progress().phase, ScanProgress::Phase::RulesRunning);
    QCOMPARE(session.requestedScanKind(), ScanOutcome::Kind::Quick);
    QCOMPARE(session.runningScanKind(), ScanOutcome::Kind::Quick);
    QVERIFY(!session.results().hasSelection());
    QVERIFY(ended.wait(20000));
    QVERIFY(session.progress().buttonsEnabled);
}

void TestScanSession::newScanReplacesTheLists()
{
    ScanFixture fixture;
    fixture.addFiles({u"present="_s});
    ScanSession session(fixture.context());
    session.setRulesDocument(
        fixture.rules("<virus name=\"A\"><item tipul=\"locatia\">/present</item></virus>"));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.detections().count(), 1);
    QVERIFY(QFile::remove(fixture.tree.path(u"present"_s)));
    // The same session scans again after the file is deleted; the rows and paths of the first scan
    // must not carry over.
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.detections().count(), 0);
    QVERIFY(session.results().resultRows().isEmpty());
    QVERIFY(session.results().pathsToRemove().isEmpty());
    QCOMPARE(session.outcome().summary(), u"Your Mac is clean"_s);
}

void TestScanSession::passwordIsBuiltFromItsPieces()
{
    // The stem must be exactly the two parts joined in order.
    QCOMPARE(DatabaseKeys::rulePartOne(), u"qvx"_s);
    QCOMPARE(DatabaseKeys::rulePartTwo(), u"dbr"_s);
    QCOMPARE(DatabaseKeys::ruleStem(), u"qvxdbr"_s);
}

void TestScanSession::scansWithTheStoresEncryptedDatabase()
{
    ScanFixture fixture;
    fixture.addFiles(
        {u"Users/ana/Downloads/eicar.com=X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"_s});
    installRuleDatabase(
        sealedRules("<virus name=\"EICAR-Test-File\"><item tipul=\"locatia\" undeSaCaut=\"home\" "
                    "ceSaCaut=\"EICAR-STANDARD-ANTIVIRUS-TEST-FILE\">Downloads</item></virus>"));
    // No rules document is set, so the session opens the encrypted database installed in the
    // store.
    ScanSession session(fixture.context());
    QVERIFY(runQuickScan(session));
    QVERIFY(session.outcome().failure().isEmpty());
    // The rule's content string appears in the file written into Downloads, so that one file is
    // found under the rule's name.
    QCOMPARE(session.detections().snapshot(),
             fixture.rooted({u"ROOT/Users/ana/Downloads/eicar.com:EICAR-Test-File"_s}));
}

void TestScanSession::unopenableDatabaseEndsTheSession_data()
{
    const QByteArray good = sealedRules("<virus name=\"A\"/>");
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("reason");
    // Sealed with a password other than the rule key, the container fails to decrypt.
    QTest::newRow("wrong password") << sealedRules("<virus name=\"A\"/>", u"qvxdbr.varo"_s)
                                    << u"could not be decrypted"_s;
    // Cutting the last 40 bytes still fails as decryption, while 20 bytes or none are too short to
    // count as a container at all.
    QTest::newRow("truncated") << good.left(good.size() - 40) << u"could not be decrypted"_s;
    QTest::newRow("header cut short") << good.left(20) << u"empty or cut short"_s;
    QTest::newRow("empty") << QByteArray() << u"empty or cut short"_s;
    QTest::newRow("sealed but not a rule document")
        << *ContainerSealer::seal("not xml", DatabaseKeys::ruleDatabase()) << u"line 1"_s;
    QTest::newRow("missing") << QByteArray("-") << u"cannot read"_s;
}

void TestScanSession::unopenableDatabaseEndsTheSession()
{
    QFETCH(QByteArray, container);
    QFETCH(QString, reason);
    ScanFixture fixture;
    if (container == "-") {
        // The missing row deletes the store's database, so opening fails to read it.
        QFile::remove(testStore().malwareDatabase());
    } else {
        installRuleDatabase(container);
    }
    ScanSession session(fixture.context());
    QVERIFY(runQuickScan(session));
    QVERIFY2(session.outcome().failure().contains(reason), qPrintable(session.outcome().failure()));
    QVERIFY(session.progress().buttonsEnabled);
    QVERIFY(session.detections().snapshot().isEmpty());
}

void TestScanSession::secondOpeningWhileTheFirstRunsIsDropped()
{
    ScanFixture fixture;
    installRuleDatabase(sealedRules("<virus name=\"A\"/>"));
    ScanSession session(fixture.context());
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    QVERIFY(session.beginQuickScan());
    // The opening is at work until its result has been taken on this thread, which cannot
    // happen before this line runs: the second request is dropped whatever the timing.
    QVERIFY(!session.rulePass().openDatabase());
    QVERIFY(ended.wait(20000));
    // The extra 100 ms would let a second end arrive if the dropped request had started a second
    // opening.
    QTest::qWait(100);
    QCOMPARE(ended.size(), 1);
    QVERIFY(session.outcome().failure().isEmpty());
}

void TestScanSession::rowsKeepColonsInPaths()
{
    ScanFixture fixture;
    // The file name holds a colon, and the colon also separates a record's path from its threat
    // name.
    fixture.addFiles({u"Users/ana/Downloads/report:2024.txt=MARK"_s});
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules("<virus name=\"Marked\"><item tipul=\"locatia\" "
                                           "undeSaCaut=\"home\" ceSaCaut=\"MARK\">Downloads</item></virus>"));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.results().resultRows().size(), 1);
    // The row keeps the whole path with its colon and takes only the rule's name as the threat.
    QCOMPARE(session.results().resultRows().first().identifiedFile,
             fixture.tree.path(u"Users/ana/Downloads/report:2024.txt"_s));
    QCOMPARE(session.results().resultRows().first().malwareName, u"Marked"_s);
    QCOMPARE(session.results().pathsToRemove(),
             QStringList{fixture.tree.path(u"Users/ana/Downloads/report:2024.txt"_s)});
}

void TestScanSession::aScanStartedAsTheLastEndsRuns_data()
{
    QTest::addColumn<bool>("brokenRules");
    QTest::newRow("after a finished scan") << false;
    QTest::newRow("after a database error") << true;
}

void TestScanSession::aScanStartedAsTheLastEndsRuns()
{
    QFETCH(bool, brokenRules);
    ScanFixture fixture;
    ScanSession session(fixture.context());
    // An unclosed db element makes the database error row, so the first scan ends in failure
    // instead of finishing.
    session.setRulesDocument(brokenRules ? fixture.tree.file(u"broken.xml"_s, "<db>")
                                         : fixture.rules("<virus name=\"A\"/>"));
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    // The worker that ended the first scan is still returning when the second one starts.
    connect(&session, &ScanSession::scanEnded, &session, [&] {
        if (ended.size() == 1) {
            session.startQuickScan();
        }
    });
    session.startQuickScan();
    // Both rows need two ends and enabled buttons, whether or not the first scan failed.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 20000);
    QVERIFY(session.progress().buttonsEnabled);
}

namespace {

// A rule document of `count` threats, each finding the file `name` in ana's Downloads by content.
QString contentRules(ScanFixture& fixture, const QString& fileName, int count, const QString& name)
{
    // Threat names get an index appended, so count 3 with name "T" gives T0, T1 and T2. Each entry
    // matches any file in Downloads whose content holds MARK.
    QByteArray body;
    for (int i = 0; i < count; ++i) {
        body += "<virus name=\"" + name.toUtf8() + QByteArray::number(i) +
                "\"><item tipul=\"locatia\" undeSaCaut=\"home\" ceSaCaut=\"MARK\">Downloads</item></virus>";
    }
    // The document is written as a file in the tree, and its path is returned for
    // setRulesDocument.
    return fixture.tree.file(fileName, "<?xml version=\"1.0\"?><db>" + body + "</db>");
}

// A prompt that refuses, and runs `hook` the first time it is asked.
struct HookedPrompt : ScriptedAccessPrompt {
    HookedPrompt()
        : ScriptedAccessPrompt(Answer::Refuse)
    {}
    std::optional<QString> askForAccess(const QString& requested, const QString& start,
                                        const AncestorFolderFilter& delegate,
                                        const AccessPromptTexts& texts) override
    {
        if (hook) {
            // std::exchange clears the hook before it runs, so it runs once even if another
            // question arrives while it runs.
            std::exchange(hook, nullptr)();
        }
        // After the hook, the answer is always the refusal set in the constructor.
        return ScriptedAccessPrompt::askForAccess(requested, start, delegate, texts);
    }
    std::function<void()> hook;
};

} // namespace

void TestScanSession::destroyedWhileItsQuestionIsOnScreen()
{
    // The window closes while an access question of the scan is showing: the session goes at
    // once, although its worker waits for that very question.
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Downloads/a=MARK"_s});
    const auto prompt = std::make_shared<HookedPrompt>();
    // Set in the fixture before context() is taken, so the session is given this prompt.
    fixture.prompt = prompt;
    auto session = std::make_unique<ScanSession>(fixture.context());
    session->setRulesDocument(contentRules(fixture, u"rules.xml"_s, 3, u"T"_s));
    QElapsedTimer destroying;
    prompt->hook = [&] {
        destroying.start();
        // Destroys the session from inside its own question, on the thread that is asking. The
        // timer measures only the destruction.
        session.reset();
    };
    session->startQuickScan();
    // QTRY_VERIFY processes events until the pointer is null, so the first question can be asked
    // and the hook can run.
    QTRY_VERIFY_WITH_TIMEOUT(!session, 20000);
    QVERIFY(destroying.elapsed() < 5000);
}

void TestScanSession::destroyedAtAnyMomentOfAScan()
{
    // Destroyed while the database opens, while a question waits for the main thread, or in the
    // middle of the rule pass: the destruction returns promptly every time.
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Downloads/a=MARK"_s, u"Users/ana/Downloads/b=none"_s});
    // Questions are refused, so no round ends sooner because access was granted.
    fixture.prompt->answer = ScriptedAccessPrompt::Answer::Refuse;
    const QString rules = contentRules(fixture, u"rules.xml"_s, 40, u"T"_s);
    qint64 slowest = 0;
    for (int round = 0; round < 300; ++round) {
        auto session = std::make_unique<ScanSession>(fixture.context());
        session->setRulesDocument(rules);
        session->startQuickScan();
        // Let the scan get to a varied point; the main thread never answers in between.
        QElapsedTimer waiting;
        waiting.start();
        // Each round processes events for round % 20 milliseconds, then sleeps (round * 37) % 500
        // microseconds. Round 3, for example, gives 3 ms of events and a 111 µs sleep, spreading
        // the destruction over varied points of the scan.
        while (waiting.elapsed() < round % 20) {
            QCoreApplication::processEvents();
        }
        QThread::usleep(static_cast<unsigned long>((round * 37) % 500));
        QElapsedTimer destroying;
        destroying.start();
        session.reset();
        // Only the slowest of the 300 destructions is kept and checked against the limit.
        slowest = std::max(slowest, destroying.elapsed());
    }
    QVERIFY2(slowest < 5000, qPrintable(QString::number(slowest)));
}

void TestScanSession::aSecondRequestLeavesTheRunningScanWhole()
{
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Downloads/a=MARK"_s});
    ScanSession session(fixture.context());
    session.setRulesDocument(contentRules(fixture, u"rules.xml"_s, 30, u"T"_s));
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    QSignalSpy refused(&session, &ScanSession::scanRefused);
    QVERIFY(session.startQuickScan());
    // The scan runs until its end is taken on this thread: the requests below come during it.
    QVERIFY(!session.startQuickScan());
    QVERIFY(!session.beginQuickScan());
    // Each refused request emits scanRefused, whichever of the two calls made it.
    QCOMPARE(refused.size(), 2);
    QVERIFY(ended.wait(20000));
    // The short wait gives a late second end a chance to show before the count is checked.
    QTest::qWait(50);
    QCOMPARE(ended.size(), 1);
    // Thirty threats match the one file, so there are thirty detections and thirty rows, but the
    // summary counts items and says one.
    QCOMPARE(session.detections().count(), 30);
    QCOMPARE(session.results().resultRows().size(), 30);
    // Thirty names for one file: one item found.
    QCOMPARE(session.outcome().summary(), u"We have detected: 1 virus hidden into your Mac"_s);
}

void TestScanSession::aStoppedScanNeverReachesTheNext()
{
    // The first scan finds a, the second b. Whatever the first still does after its stop shows
    // nowhere in the second: not its detections, not its progress, not its end.
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Downloads/a=MARK"_s});
    // Sixty content threats make the first scan long enough to stop in most rounds. The second
    // document has one location threat for the same file.
    const QString first = contentRules(fixture, u"first.xml"_s, 60, u"First"_s);
    const QByteArray second = "<?xml version=\"1.0\"?><db><virus name=\"Second\"><item tipul=\"locatia\" "
                              "undeSaCaut=\"home\">Downloads/a</item></virus></db>";
    const QString secondRules = fixture.tree.file(u"second.xml"_s, second);
    ScanSession session(fixture.context());
    for (int round = 0; round < 300; ++round) {
        session.setRulesDocument(first);
        QSignalSpy ended(&session, &ScanSession::scanEnded);
        QVERIFY(session.startQuickScan());
        QElapsedTimer running;
        running.start();
        // Runs the first scan for round % 10 milliseconds before trying to stop it.
        while (running.elapsed() < round % 10) {
            QCoreApplication::processEvents();
        }
        // The first scan may already have ended in that time; then there is nothing to stop, but
        // one end was still emitted.
        if (session.isScanning()) {
            QVERIFY(session.stopScan());
            QVERIFY(session.outcome().stopped);
            QVERIFY(session.progress().buttonsEnabled);
        }
        QCOMPARE(ended.size(), 1);
        const qsizetype foundBeforeTheStop = session.detections().count();
        // After a stop, the rows match exactly what was detected before it.
        QCOMPARE(session.results().resultRows().size(), foundBeforeTheStop);

        session.setRulesDocument(secondRules);
        QStringList percentages;
        const QMetaObject::Connection watching = connect(&session, &ScanSession::progressChanged, &session, [&] {
            percentages.append(QString::number(session.progress().percent, 'f', 2));
        });
        QVERIFY(session.startQuickScan());
        QVERIFY(ended.wait(20000));
        // A few milliseconds more after the end, so a late progress signal or end of the first
        // scan would be caught.
        QTest::qWait(round % 5);
        disconnect(watching);
        QCOMPARE(ended.size(), 2);
        QCOMPARE(session.detections().snapshot(),
                 fixture.rooted({u"ROOT/Users/ana/Downloads/a:Second"_s}));
        QCOMPARE(session.results().resultRows().size(), 1);
        // The maximum is the second document's single threat, not the first document's sixty.
        QCOMPARE(session.progress().progressMaximum, 1.0);
        QVERIFY(!session.outcome().stopped);
        // One threat: the percentage shows 0.00% only, never the first scan's steps.
        for (const QString& shown : std::as_const(percentages)) {
            QCOMPARE(shown, u"0.00"_s);
        }
    }
}

void TestScanSession::nothingReadIsNotClean()
{
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Downloads/a=MARK"_s});
    fixture.prompt->answer = ScriptedAccessPrompt::Answer::Refuse;
    ScanSession session(fixture.context());
    session.setRulesDocument(contentRules(fixture, u"rules.xml"_s, 2, u"T"_s));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.outcome().summary(), u"Nothing was scanned: access was not granted"_s);
    QVERIFY(session.outcome().nothingScanned());
    // The refused list holds the home folder whose access question was refused.
    QCOMPARE(session.outcome().refused, QStringList{fixture.tree.path(u"Users/ana"_s)});
    QVERIFY(!session.outcome().clean());

    // Granted, the same scan reads and finds.
    fixture.prompt->answer = ScriptedAccessPrompt::Answer::AllowRequested;
    QVERIFY(runQuickScan(session));
    QVERIFY(!session.outcome().nothingScanned());
    QVERIFY(session.outcome().refused.isEmpty());
    QCOMPARE(session.detections().count(), 2);
}

void TestScanSession::rulesAreReadAndParsedByTheJob()
{
    // The job does all the reading and parsing on its own thread; the session only gets entries.
    MacTree files;
    const QString good = files.file(u"good.xml"_s, "<db><virus name=\"A\"><item tipul=\"locatia\">x</item></virus>"
                                                   "<virus name=\"B\"><item tipul=\"locatia\">y</item></virus></db>");
    const QString bad = files.file(u"bad.xml"_s, "<db><virus name=\"A\"><item");
    QList<ThreatEntry> entries;
    QString failure;
    const auto read = [&](const QString& document) {
        // The job is given id 7, the document path and an empty third field; every signal it emits
        // must carry that id.
        RuleDatabaseJob job(RuleDatabaseJob::Parameters{7, document, QString()});
        // Direct connections run these slots on the job's thread while the main thread is blocked
        // in wait(). After wait() returns, entries and failure are already set.
        connect(&job, &RuleDatabaseJob::rulesRead, &job, [&](quint64 id, const QList<ThreatEntry>& read) {
            QCOMPARE(id, quint64(7));
            entries = read;
        }, Qt::DirectConnection);
        connect(&job, &RuleDatabaseJob::failed, &job, [&](quint64, const QString& reason) { failure = reason; },
                Qt::DirectConnection);
        // QThread::create runs the job's run() on a new thread; the thread is waited for and
        // deleted before the job leaves scope.
        QThread* thread = QThread::create([&job] { job.run(); });
        thread->start();
        thread->wait();
        delete thread;
    };
    read(good);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(1).name, u"B"_s);
    QVERIFY(failure.isEmpty());
    // entries is cleared so the bad document's check sees only what that run produced; failure is
    // still empty after the good run.
    entries.clear();
    read(bad);
    QVERIFY(entries.isEmpty());
    QVERIFY(!failure.isEmpty());
}
