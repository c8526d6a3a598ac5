#include "TestScanSession.h"

#include "ScanFixture.h"
#include "base/FileContent.h"
#include "base/UserDefaults.h"
#include "database/ContainerSealer.h"
#include "database/DatabaseStore.h"
#include "scan/ScnAlgos.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Replaces the store's rule database.
void installRuleDatabase(const QByteArray& container)
{
    QDir().mkpath(DatabaseStore::malwareFolder());
    QVERIFY(FileContent::writeAtomically(DatabaseStore::malwareDatabase(), container));
}

QByteArray sealedRules(const QByteArray& body, const QString& password = u"qvxdbr.Varo"_s)
{
    return *ContainerSealer::seal("<?xml version=\"1.0\"?><db>" + body + "</db>", password);
}

bool runQuickScan(ScnAlgos& session)
{
    QSignalSpy ended(&session, &ScnAlgos::scanEnded);
    session.scanareRapida();
    return ended.wait(20000) && ended.size() == 1;
}

} // namespace

void TestScanSession::percentageRunsPerThreatAndReturnsToZero()
{
    ScanFixture fixture;
    const QString rules = fixture.rules("<virus name=\"A\"><item tipul=\"locatia\">/a</item></virus>"
                                        "<virus name=\"B\"/><junk name=\"C\"/><ads_adware name=\"D\"/>");
    ScnAlgos session;
    session.setRulesDocument(rules);
    QStringList shown;
    connect(&session, &ScnAlgos::displayChanged, &session, [&] {
        if (shown.isEmpty() || shown.last() != session.display().progressPercent) {
            shown.append(session.display().progressPercent);
        }
    });
    QVERIFY(runQuickScan(session));
    QCOMPARE(shown, (QStringList{u"0.00%"_s, u"25.00%"_s, u"50.00%"_s, u"75.00%"_s, u"0.00%"_s}));
    QCOMPARE(session.display().progressValue, 0.0);
    QCOMPARE(session.display().progressMaximum, 4.0);
}

void TestScanSession::summaryAndRows_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("paths");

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
    ScnAlgos session;
    session.setRulesDocument(rules);
    QSignalSpy review(&session, &ScnAlgos::reviewRequested);
    QVERIFY(runQuickScan(session));

    QCOMPARE(session.display().detectBuyScr, summary);
    QVERIFY(session.display().resultsViewShown);
    QCOMPARE(session.display().detectati, u"0"_s);
    QCOMPARE(session.display().mesajScanare, u"Scan Engine Ready"_s);
    QCOMPARE(session.stergeTotArray(), fixture.rooted(paths));
    QCOMPARE(session.sursaTabel().size(), paths.size());
    QCOMPARE(session.sursaTabel().first().malwareName, u"First"_s);
    // The raw record keeps what the rule wrote; the row collapses the doubled separator.
    QVERIFY(session.gasitiVirusi.snapshot().first().contains(u"LaunchAgents//one.plist:First"_s));
    QCOMPARE(review.size(), 0);
}

void TestScanSession::reviewSheetOnlyWhileNotAnswered_data()
{
    QTest::addColumn<QString>("askReview");
    QTest::addColumn<int>("sheets");
    QTest::newRow("unset") << QString() << 1;
    QTest::newRow("empty") << u""_s << 1;
    QTest::newRow("answered") << u"noReview"_s << 0;
}

void TestScanSession::reviewSheetOnlyWhileNotAnswered()
{
    QFETCH(QString, askReview);
    QFETCH(int, sheets);
    ScanFixture fixture;
    if (!askReview.isNull()) {
        UserDefaults::setString(u"askReview"_s, askReview);
    }
    ScnAlgos session;
    session.setRulesDocument(
        fixture.rules("<virus name=\"A\"><item tipul=\"locatia\">/nothing</item></virus>"));
    QSignalSpy review(&session, &ScnAlgos::reviewRequested);
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.display().mesajClean, u"Your Mac is clean"_s);
    QVERIFY(!session.display().resultsViewShown);
    QCOMPARE(review.size(), sheets);
}

void TestScanSession::skippedRuleTypesStillEndCleanly()
{
    ScanFixture fixture;
    fixture.addFiles({u"present="_s});
    ScnAlgos session;
    session.setRulesDocument(
        fixture.rules("<virus name=\"A\"><item tipul=\"yara\">/present</item>"
                      "<item tipul=\"unknown\">/present</item><item>/present</item></virus>"));
    QStringList counts;
    connect(&session, &ScnAlgos::displayChanged, &session,
            [&] { counts.append(session.display().detectati); });
    QVERIFY(runQuickScan(session));
    QVERIFY(session.gasitiVirusi.snapshot().isEmpty());
    QCOMPARE(session.display().mesajClean, u"Your Mac is clean"_s);
    QVERIFY(!counts.contains(u"1"_s));
}

void TestScanSession::unreadableRulesEndTheSession_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reason");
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
    ScnAlgos session;
    session.setRulesDocument(rules);
    QSignalSpy review(&session, &ScnAlgos::reviewRequested);
    QVERIFY(runQuickScan(session));
    QVERIFY(session.display().scanError.startsWith(u"The malware database could not be opened: "_s));
    QVERIFY2(session.display().scanError.contains(reason), qPrintable(session.display().scanError));
    QVERIFY(session.display().buttonsEnabled);
    QVERIFY(session.display().mesajClean != u"Your Mac is clean"_s);
    QCOMPARE(session.display().mesajScanare, u"Scan Engine Ready"_s);
    QCOMPARE(review.size(), 0);
}

void TestScanSession::buttonsBlockedWhileScanningAndSessionReset()
{
    ScanFixture fixture;
    ScnAlgos session;
    session.setRulesDocument(fixture.rules("<virus name=\"A\"/>"));
    QSignalSpy ended(&session, &ScnAlgos::scanEnded);
    session.scanareRapida();
    QVERIFY(!session.display().buttonsEnabled);
    QCOMPARE(session.display().mesajScanare, u"Scan in progress"_s);
    QCOMPARE(session.ceButonFacem(), u"scanRapid"_s);
    QCOMPARE(session.ceScanamAcum(), u"rapid"_s);
    QCOMPARE(session.display().deleteButtonImage, u"deleteALL"_s);
    QCOMPARE(session.display().deleteButtonAction, u"stergeTot"_s);
    QCOMPARE(session.display().selectionMarkerImage, u"check.png"_s);
    QCOMPARE(session.display().selectionMarkerTitle, u"off"_s);
    QVERIFY(ended.wait(20000));
    QVERIFY(session.display().buttonsEnabled);
}

void TestScanSession::newScanReplacesTheLists()
{
    ScanFixture fixture;
    fixture.addFiles({u"present="_s});
    ScnAlgos session;
    session.setRulesDocument(
        fixture.rules("<virus name=\"A\"><item tipul=\"locatia\">/present</item></virus>"));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.gasitiVirusi.count(), 1);
    QVERIFY(QFile::remove(fixture.tree.path(u"present"_s)));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.gasitiVirusi.count(), 0);
    QVERIFY(session.sursaTabel().isEmpty());
    QVERIFY(session.stergeTotArray().isEmpty());
    QCOMPARE(session.display().mesajClean, u"Your Mac is clean"_s);
}

void TestScanSession::passwordIsBuiltFromItsPieces()
{
    ScnAlgos session;
    QCOMPARE(session.numeMal(), u"qvx"_s);
    QCOMPARE(session.pathMalware(), u"dbr"_s);
    QCOMPARE(session.pathPentruScan(), u"qvxdbr"_s);
}

void TestScanSession::scansWithTheStoresEncryptedDatabase()
{
    ScanFixture fixture;
    fixture.addFiles(
        {u"Users/ana/Downloads/eicar.com=X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"_s});
    installRuleDatabase(
        sealedRules("<virus name=\"EICAR-Test-File\"><item tipul=\"locatia\" undeSaCaut=\"home\" "
                    "ceSaCaut=\"EICAR-STANDARD-ANTIVIRUS-TEST-FILE\">Downloads</item></virus>"));
    ScnAlgos session;
    QVERIFY(runQuickScan(session));
    QVERIFY(session.display().scanError.isEmpty());
    QCOMPARE(session.gasitiVirusi.snapshot(),
             fixture.rooted({u"ROOT/Users/ana/Downloads/eicar.com:EICAR-Test-File"_s}));
}

void TestScanSession::unopenableDatabaseEndsTheSession_data()
{
    const QByteArray good = sealedRules("<virus name=\"A\"/>");
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong password") << sealedRules("<virus name=\"A\"/>", u"qvxdbr.varo"_s)
                                    << u"could not be decrypted"_s;
    QTest::newRow("truncated") << good.left(good.size() - 40) << u"could not be decrypted"_s;
    QTest::newRow("header cut short") << good.left(20) << u"empty or cut short"_s;
    QTest::newRow("empty") << QByteArray() << u"empty or cut short"_s;
    QTest::newRow("sealed but not a rule document")
        << *ContainerSealer::seal("not xml", u"qvxdbr.Varo"_s) << u"line 1"_s;
    QTest::newRow("missing") << QByteArray("-") << u"cannot read"_s;
}

void TestScanSession::unopenableDatabaseEndsTheSession()
{
    QFETCH(QByteArray, container);
    QFETCH(QString, reason);
    ScanFixture fixture;
    if (container == "-") {
        QFile::remove(DatabaseStore::malwareDatabase());
    } else {
        installRuleDatabase(container);
    }
    ScnAlgos session;
    QVERIFY(runQuickScan(session));
    QVERIFY2(session.display().scanError.contains(reason), qPrintable(session.display().scanError));
    QVERIFY(session.display().buttonsEnabled);
    QVERIFY(session.gasitiVirusi.snapshot().isEmpty());
}

void TestScanSession::secondOpeningWhileTheFirstRunsIsDropped()
{
    ScanFixture fixture;
    // A large database keeps the first decryption busy for a while.
    const QByteArray padding =
        QByteArray("<!-- ").append(QByteArray(1024 * 1024, 'x')).append(" -->").repeated(12);
    installRuleDatabase(sealedRules(padding + "<virus name=\"A\"/>"));
    ScnAlgos session;
    QSignalSpy ended(&session, &ScnAlgos::scanEnded);
    session.scnRpd();
    session.decriptareBazaDate();
    session.decriptareBazaDate();
    QVERIFY(ended.wait(60000));
    QTest::qWait(500);
    QCOMPARE(ended.size(), 1);
    QVERIFY(session.display().scanError.isEmpty());
}

void TestScanSession::rowsKeepColonsInPaths()
{
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Downloads/report:2024.txt=MARK"_s});
    ScnAlgos session;
    session.setRulesDocument(fixture.rules("<virus name=\"Marked\"><item tipul=\"locatia\" "
                                           "undeSaCaut=\"home\" ceSaCaut=\"MARK\">Downloads</item></virus>"));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.sursaTabel().size(), 1);
    QCOMPARE(session.sursaTabel().first().identifiedFile,
             fixture.tree.path(u"Users/ana/Downloads/report:2024.txt"_s));
    QCOMPARE(session.sursaTabel().first().malwareName, u"Marked"_s);
    QCOMPARE(session.stergeTotArray(),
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
    ScnAlgos session;
    session.setRulesDocument(brokenRules ? fixture.tree.file(u"broken.xml"_s, "<db>")
                                         : fixture.rules("<virus name=\"A\"/>"));
    QSignalSpy ended(&session, &ScnAlgos::scanEnded);
    // The worker that ended the first scan is still returning when the second one starts.
    connect(&session, &ScnAlgos::scanEnded, &session, [&] {
        if (ended.size() == 1) {
            session.scanareRapida();
        }
    });
    session.scanareRapida();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 20000);
    QVERIFY(session.display().buttonsEnabled);
}
