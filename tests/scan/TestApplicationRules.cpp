#include "TestApplicationRules.h"

#include "base/FileContent.h"
#include "database/ContainerSealer.h"
#include "database/DatabaseStore.h"
#include "scan/RuleEvaluator.h"
#include "scan/ScnAlgos.h"
#include "support/ScanFixture.h"
#include "support/SignedBundle.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

void installList(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(FileContent::writeAtomically(path, *ContainerSealer::seal(text, u"noticePanel"_s)));
}

bool runQuickScan(ScnAlgos& session)
{
    QSignalSpy ended(&session, &ScnAlgos::scanEnded);
    session.scanareRapida();
    return ended.wait(30000) && ended.size() == 1;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

void TestApplicationRules::init()
{
    QFile::remove(DatabaseStore::bundleDatabase());
    QFile::remove(DatabaseStore::certsDatabase());
}

void TestApplicationRules::certificateIdentifiers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("identifier");
    QTest::newRow("a maker's code") << u"Developer ID Application: Some Maker (AB12CD34EF)"_s << u"AB12CD34EF"_s;
    QTest::newRow("an authority") << u"Developer ID Certification Authority"_s << QString();
    QTest::newRow("two parts: the first") << u"Maker (FIRST) (SECOND)"_s << u"FIRST"_s;
    QTest::newRow("nothing between") << u"Maker ()"_s << QString();
    QTest::newRow("no closing") << u"Maker (OPEN"_s << QString();
    QTest::newRow("spaces are kept") << u"Maker ( X )"_s << u" X "_s;
}

void TestApplicationRules::certificateIdentifiers()
{
    QFETCH(QString, name);
    QFETCH(QString, identifier);
    QCOMPARE(RuleEvaluator::certificateIdentifier(name), identifier);
}

void TestApplicationRules::listLinesEndAtEveryNewline()
{
    const QString path = DatabaseStore::certsDatabase();
    installList(path, "AB12CD34EF\r\n\r\nSECOND\rTHIRD \n\xe2\x80\xa8" "FOURTH");
    QCOMPARE(RuleEvaluator::listDatabaseLines(path),
             (QStringList{u"AB12CD34EF"_s, u"SECOND"_s, u"THIRD "_s, u"FOURTH"_s}));
    // A list that does not open holds nothing.
    QVERIFY(FileContent::writeAtomically(path, "not a container"));
    QVERIFY(RuleEvaluator::listDatabaseLines(path).isEmpty());
}

void TestApplicationRules::flagsApplicationsAndTheirLaunchFiles()
{
    ScanFixture fixture;
    // Signed by the listed maker: one in the applications folder, one in its Utilities folder.
    SignedBundle::write(fixture.tree.path(u"Applications/Maker.app"_s));
    SignedBundle::Options utility;
    utility.bundleIdentifier = u"com.example.utility"_s;
    SignedBundle::write(fixture.tree.path(u"Applications/Utilities/Utility.app"_s), utility);
    // Listed by bundle identifier, installed outside the applications folder.
    SignedBundle::Options scam;
    scam.bundleIdentifier = u"com.scam.cleaner"_s;
    scam.leafName = u"Developer ID Application: Other Maker (ZZ99ZZ99ZZ)"_s;
    SignedBundle::write(fixture.tree.path(u"Users/ana/Applications/Cleaner.app"_s), scam);
    // Launch files: by the application's path as its own system names it, or only by identifier.
    fixture.addFiles({u"Library/LaunchAgents/com.example.maker.plist=<string>/Applications/Maker.app/Contents/MacOS/Maker</string>"_s,
                      u"Library/LaunchDaemons/com.example.helper.plist=<string>com.example.maker</string>"_s,
                      u"Users/ana/Library/LaunchAgents/com.scam.plist=<string>/Users/ana/Applications/Cleaner.app</string>"_s});
    installList(DatabaseStore::certsDatabase(), "AB12CD34EF\r\n");
    installList(DatabaseStore::bundleDatabase(), "com.scam.cleaner\ncom.absent.app\n");

    ScnAlgos session(fixture.context());
    session.setRulesDocument(fixture.rules("<virus name=\"Certificates\"><item tipul=\"verificareCertificat\"/></virus>"
                                           "<virus name=\"Bundles\"><item tipul=\"scanareDupaBundle\"/></virus>"));
    QVERIFY(runQuickScan(session));
    // The two checks run side by side; each keeps its own order.
    QCOMPARE(sorted(session.gasitiVirusi().snapshot()),
             sorted(fixture.rooted({u"ROOT/Applications/Maker.app:HEUR.Suspicious.Application"_s,
                                    u"ROOT/Library/LaunchAgents/com.example.maker.plist:HEUR.Suspicious.Application"_s,
                                    u"ROOT/Users/ana/Applications/Cleaner.app:HEUR.ScamWare.Suspicious"_s,
                                    u"ROOT/Users/ana/Library/LaunchAgents//com.scam.plist:HEUR.Suspicious.Application"_s})));
    QCOMPARE(session.sursaTabel().size(), 4);
}

void TestApplicationRules::aSecondCheckWhileOneRunsIsDropped()
{
    ScanFixture fixture;
    SignedBundle::Options scam;
    scam.bundleIdentifier = u"com.scam.cleaner"_s;
    SignedBundle::write(fixture.tree.path(u"Applications/Cleaner.app"_s), scam);
    // A long list keeps the first check busy well past the second request.
    QByteArray lines;
    for (int i = 0; i < 20000; ++i) {
        lines += "com.absent.app" + QByteArray::number(i) + '\n';
    }
    installList(DatabaseStore::bundleDatabase(), lines + "com.scam.cleaner\n");

    ScnAlgos session(fixture.context());
    QVERIFY(session.dcrBundle());
    QVERIFY(!session.dcrBundle());
    QTRY_COMPARE_WITH_TIMEOUT(session.gasitiVirusi().count(), 1, 20000);
    // Once it has finished, the check runs again, and records again.
    bool again = false;
    QTRY_VERIFY_WITH_TIMEOUT(again = again || session.dcrBundle(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(session.gasitiVirusi().count(), 2, 20000);
}
