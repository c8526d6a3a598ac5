/*
 * Tests the certificate and bundle-identifier application checks: the identifier taken from a
 * certificate name, line splitting of the sealed lists, scans that must fail when a list cannot be
 * read, and which applications and launch files a quick scan flags. Lists are sealed with the
 * lists key and written atomically into the test store, and init deletes both before each test, so
 * a test sees only the lists it installs. Each scan test builds a ScanFixture tree, writes signed
 * bundles into it, loads a rules document holding the check items it needs and runs one quick scan
 * to its end.
 */
#include "TestApplicationRules.h"
#include "ScanTests.h"
#include "support/TestStore.h"
#include "database/DatabaseKeys.h"

#include "base/FileContent.h"
#include "database/ContainerSealer.h"
#include "database/DatabaseStore.h"
#include "scan/RuleEvaluator.h"
#include "scan/ScanSession.h"
#include "support/ScanFixture.h"
#include "support/SignedBundle.h"

#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Creates the list's folder first, since the store folder may not exist yet, then writes the text
// sealed with the lists key. QVERIFY fails the calling test if the write fails.
void installList(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(FileContent::writeAtomically(path, *ContainerSealer::seal(text, DatabaseKeys::lists())));
}

} // namespace

// Both lists are removed before every test, so a list left behind by an earlier test can neither
// cause nor hide a detection.
void TestApplicationRules::init()
{
    QFile::remove(testStore().bundleDatabase());
    QFile::remove(testStore().certsDatabase());
}

// The identifier is the text inside the first pair of brackets, kept exactly with its blanks. An
// empty pair, or a bracket never closed, gives a null string.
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

// The raw text mixes CRLF, a blank CRLF line, a lone CR and a final multi-byte sequence before
// FOURTH. The expected list shows that each of them ends a line, that blank lines are dropped, and
// that a trailing blank stays part of THIRD.
void TestApplicationRules::listLinesEndAtEveryNewline()
{
    const QString path = testStore().certsDatabase();
    installList(path, "AB12CD34EF\r\n\r\nSECOND\rTHIRD \n\xe2\x80\xa8" "FOURTH");
    QCOMPARE(RuleEvaluator::listDatabaseLines(path),
             (QStringList{u"AB12CD34EF"_s, u"SECOND"_s, u"THIRD "_s, u"FOURTH"_s}));
    // A list with nothing in it is a list, and holds nothing.
    installList(path, QByteArray());
    QCOMPARE(RuleEvaluator::listDatabaseLines(path), QStringList());
}

// Every way of breaking a list is tried on each of the two lists, giving 2 × 7 = 14 rows named
// like "certs.db: a pipe".
void TestApplicationRules::brokenListsAreAnError_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("broken");
    for (const QString& list : {u"bundle"_s, u"certs"_s}) {
        for (const QString& broken : {u"garbage"_s, u"empty"_s, u"cut short"_s, u"another password"_s, u"missing"_s,
                                      u"a pipe"_s, u"a link to /dev/zero"_s}) {
            QTest::addRow("%s.db: %s", qPrintable(list), qPrintable(broken)) << list << broken;
        }
    }
}

void TestApplicationRules::brokenListsAreAnError()
{
    QFETCH(QString, list);
    QFETCH(QString, broken);
    ScanFixture fixture;
    SignedBundle::write(fixture.tree.path(u"Applications/Maker.app"_s));
    SignedBundle::Options scam;
    scam.bundleIdentifier = u"com.scam.cleaner"_s;
    scam.leafName = u"Developer ID Application: Other Maker (ZZ99ZZ99ZZ)"_s;
    SignedBundle::write(fixture.tree.path(u"Applications/Cleaner.app"_s), scam);
    // Both lists start out valid, so only the list chosen by the row is broken and the other
    // list's read cannot account for the error.
    installList(testStore().certsDatabase(), "AB12CD34EF\n");
    installList(testStore().bundleDatabase(), "com.scam.cleaner\n");
    const QString path = list == u"bundle"_s ? testStore().bundleDatabase() : testStore().certsDatabase();
    // The list is removed first so that the link and the pipe can be created at that name. For the
    // "missing" row nothing is written afterwards, so the list stays absent.
    QFile::remove(path);
    // A valid container, used only by the "cut short" row, which keeps its first 40 bytes.
    const QByteArray sealed = *ContainerSealer::seal("com.scam.cleaner\n", DatabaseKeys::lists());
    if (broken == u"garbage"_s) {
        QVERIFY(FileContent::writeAtomically(path, QByteArray(4096, 'G')));
    } else if (broken == u"empty"_s) {
        QVERIFY(FileContent::writeAtomically(path, QByteArray()));
    } else if (broken == u"cut short"_s) {
        QVERIFY(FileContent::writeAtomically(path, sealed.left(40)));
    } else if (broken == u"another password"_s) {
        // A well-formed container sealed with a different password, so only the key can reject it.
        QVERIFY(FileContent::writeAtomically(path, *ContainerSealer::seal("com.scam.cleaner\n", u"other"_s)));
    } else if (broken == u"a pipe"_s) {
        // Reading a pipe that has no writer would block; runQuickScan's 30 s limit fails the test
        // if the scan waits on it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (broken == u"a link to /dev/zero"_s) {
        // A link to an endless device; the scan must still end within runQuickScan's limit.
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    }

    ScanSession session(fixture.context());
    // Both check items are in one document, so the broken list's check runs beside the working
    // one.
    session.setRulesDocument(fixture.rules("<virus name=\"Certificates\"><item tipul=\"verificareCertificat\"/></virus>"
                                           "<virus name=\"Bundles\"><item tipul=\"scanareDupaBundle\"/></virus>"));
    QVERIFY(runQuickScan(session));
    // Never "clean" with a list that was not read: the scan says why it could not run.
    const QString error = session.outcome().error;
    // Only the list-specific prefix and the path are checked, so the wording of the cause may
    // differ from row to row.
    QVERIFY2(error.contains(list == u"bundle"_s ? u"The bundle list could not be opened: "_s
                                                  : u"The certificate list could not be opened: "_s) &&
                 error.contains(path),
             qPrintable(error));
    QVERIFY(session.outcome().summary() != u"Your Mac is clean"_s);
}

void TestApplicationRules::flagsApplicationsAndTheirLaunchFiles()
{
    ScanFixture fixture;
    // Signed by the listed maker: one in the applications folder, one in its Utilities folder.
    SignedBundle::write(fixture.tree.path(u"Applications/Maker.app"_s));
    // Left at the defaults apart from its identifier and placed in Applications/Utilities; it is
    // not among the expected records below.
    SignedBundle::Options utility;
    utility.bundleIdentifier = u"com.example.utility"_s;
    SignedBundle::write(fixture.tree.path(u"Applications/Utilities/Utility.app"_s), utility);
    // Listed by bundle identifier, installed outside the applications folder.
    SignedBundle::Options scam;
    scam.bundleIdentifier = u"com.scam.cleaner"_s;
    // Signed under the code ZZ99ZZ99ZZ, which is not on the certificate list, so only its bundle
    // identifier flags it and it gets a single record.
    scam.leafName = u"Developer ID Application: Other Maker (ZZ99ZZ99ZZ)"_s;
    SignedBundle::write(fixture.tree.path(u"Users/ana/Applications/Cleaner.app"_s), scam);
    // Launch files: by the application's path as its own system names it, or only by identifier.
    fixture.addFiles({u"Library/LaunchAgents/com.example.maker.plist=<string>/Applications/Maker.app/Contents/MacOS/Maker</string>"_s,
                      u"Library/LaunchDaemons/com.example.helper.plist=<string>com.example.maker</string>"_s,
                      u"Users/ana/Library/LaunchAgents/com.scam.plist=<string>/Users/ana/Applications/Cleaner.app</string>"_s});
    // The list line ends in CRLF; the match on Maker.app shows the CR does not become part of the
    // code.
    installList(testStore().certsDatabase(), "AB12CD34EF\r\n");
    // com.absent.app has no bundle in the tree and must add no record.
    installList(testStore().bundleDatabase(), "com.scam.cleaner\ncom.absent.app\n");

    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules("<virus name=\"Certificates\"><item tipul=\"verificareCertificat\"/></virus>"
                                           "<virus name=\"Bundles\"><item tipul=\"scanareDupaBundle\"/></virus>"));
    // The expected records compare as exact text. The home's launch file carries a doubled
    // separator before its name, and the certificate findings share one label while the bundle
    // finding has its own.
    QVERIFY(runQuickScan(session));
    // The two checks run side by side; each keeps its own order.
    QCOMPARE(sorted(session.detections().snapshot()),
             sorted(fixture.rooted({u"ROOT/Applications/Maker.app:HEUR.Suspicious.Application"_s,
                                    u"ROOT/Library/LaunchAgents/com.example.maker.plist:HEUR.Suspicious.Application"_s,
                                    u"ROOT/Users/ana/Applications/Cleaner.app:HEUR.ScamWare.Suspicious"_s,
                                    u"ROOT/Users/ana/Library/LaunchAgents//com.scam.plist:HEUR.Suspicious.Application"_s})));
    // One result row per detection: the helper plist, which names the application only by
    // identifier, adds none.
    QCOMPARE(session.results().resultRows().size(), 4);
}

void TestApplicationRules::noApplicationsFolderIsNotAskedFor()
{
    // This machine's own system: no /Applications, an application in the home. Nobody is asked
    // for a folder that is not there, and the scan is complete.
    ScanFixture fixture;
    SignedBundle::Options scam;
    scam.bundleIdentifier = u"com.scam.cleaner"_s;
    // The only bundle lies in the home's Applications folder; no Applications folder is created at
    // the root.
    SignedBundle::write(fixture.tree.path(u"Users/ana/Applications/Cleaner.app"_s), scam);
    installList(testStore().bundleDatabase(), "com.scam.cleaner\n");
    installList(testStore().certsDatabase(), "AB12CD34EF\n");
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules("<virus name=\"Certificates\"><item tipul=\"verificareCertificat\"/></virus>"
                                           "<virus name=\"Bundles\"><item tipul=\"scanareDupaBundle\"/></virus>"));
    QVERIFY(runQuickScan(session));
    // Every path the prompt was asked about is checked. A prompt for anything under the root's
    // Applications path fails the test and prints that path.
    for (const QString& asked : std::as_const(fixture.prompt->asked)) {
        QVERIFY2(!asked.startsWith(fixture.tree.path(u"Applications"_s)), qPrintable(asked));
    }
    QCOMPARE(session.detections().snapshot(),
             fixture.rooted({u"ROOT/Users/ana/Applications/Cleaner.app:HEUR.ScamWare.Suspicious"_s}));
    // No refused folders and no error, so the scan counts as complete even though one place it
    // looks does not exist.
    QVERIFY(session.outcome().refused.isEmpty());
    QVERIFY(session.outcome().error.isEmpty());
}

void TestApplicationRules::oneUnreadableBundleLeavesTheOthersRead()
{
    // A home with nothing else in it, and the applications folder read but for one bundle whose
    // list is broken: the scan read something, so it is incomplete (that bundle named), not
    // "nothing could be read".
    ScanFixture fixture;
    SignedBundle::write(fixture.tree.path(u"Applications/Maker.app"_s));
    // An Info.plist cut off inside its dictionary cannot be parsed, which makes this bundle the
    // one unreadable item.
    fixture.addFiles({u"Applications/Broken.app/Contents/Info.plist=<plist><dict><key>"_s});
    // Only the bundle list is installed and only the bundle check is in the rules; init has
    // already removed the certificate list.
    installList(testStore().bundleDatabase(), "com.scam.cleaner\n");
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules("<virus name=\"Bundles\"><item tipul=\"scanareDupaBundle\"/></virus>"));
    QVERIFY(runQuickScan(session));
    const ScanOutcome& outcome = session.outcome();
    QCOMPARE(outcome.unreadable, QStringList{fixture.tree.path(u"Applications/Broken.app"_s)});
    // Incomplete maps to exit status 5, and the count in the summary is the number of unreadable
    // paths, here 1.
    QCOMPARE(outcome.verdict(), ScanOutcome::Verdict::Incomplete);
    QCOMPARE(outcome.exitStatus(), 5);
    QCOMPARE(outcome.summary(), u"No threats found in what could be scanned; 1 item could not be read"_s);
}

void TestApplicationRules::eachCheckRunsOnceAScan()
{
    ScanFixture fixture;
    SignedBundle::Options scam;
    scam.bundleIdentifier = u"com.scam.cleaner"_s;
    scam.leafName = u"Developer ID Application: Other Maker (ZZ99ZZ99ZZ)"_s;
    SignedBundle::write(fixture.tree.path(u"Applications/Cleaner.app"_s), scam);
    SignedBundle::write(fixture.tree.path(u"Applications/Maker.app"_s));
    installList(testStore().bundleDatabase(), "com.scam.cleaner\n");
    installList(testStore().certsDatabase(), "AB12CD34EF\n");
    // Two items of each check with twenty rules between them: the second asks long after the
    // first check has finished, and is dropped all the same.
    QByteArray between;
    // Twenty locatia items for paths under the home that do not exist, giving the first pair of
    // checks time to finish before the second pair is reached.
    for (int i = 0; i < 20; ++i) {
        between += "<virus name=\"Other" + QByteArray::number(i) + "\"><item tipul=\"locatia\" undeSaCaut=\"home\">"
                   "Library/absent" + QByteArray::number(i) + "</item></virus>";
    }
    // One item of each check; the document places this pair both before and after the twenty
    // rules.
    const QByteArray checks = "<virus name=\"B\"><item tipul=\"scanareDupaBundle\"/></virus>"
                              "<virus name=\"C\"><item tipul=\"verificareCertificat\"/></virus>";
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(checks + between + checks));
    QVERIFY(runQuickScan(session));
    // Two records, not four: each check flags each bundle once, although each check is listed
    // twice.
    QCOMPARE(sorted(session.detections().snapshot()),
             sorted(fixture.rooted({u"ROOT/Applications/Cleaner.app:HEUR.ScamWare.Suspicious"_s,
                                    u"ROOT/Applications/Maker.app:HEUR.Suspicious.Application"_s})));
    // The next scan checks again.
    QVERIFY(runQuickScan(session));
    // The second scan of the same session again gives two, so a check dropped as a repeat in one
    // scan still runs in the next.
    QCOMPARE(session.detections().count(), 2);
}
