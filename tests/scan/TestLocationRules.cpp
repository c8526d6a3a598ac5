/*
 * Exercises how a ScanSession evaluates location rules against a temporary folder tree built by
 * ScanFixture, where "Users/ana" serves as the home folder. Each test fills the tree from
 * "path=content" entries, builds a RuleItem or a rules document, and runs it through scanItem or a
 * quick scan. It then compares the "path:threat" records from detections() with the expected ones.
 * Further tests check how records split into result rows, which folder the access prompt asks for,
 * that lookups stay inside the tree and never report the base folders themselves, and that a
 * pattern which runs out of time is reported.
 */
#include "TestLocationRules.h"
#include "ScanTests.h"

#include "support/ScanFixture.h"
#include "base/PathText.h"
#include "base/Settings.h"
#include "scan/ScanSession.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a rule from the integers used in the data rows. Each text goes through field, so a row
// can give absent apart from an empty QString, as the "empty signature" row does. The threat name
// is fixed as "Threat", which is why every expected record ends in ":Threat".
RuleItem item(int type, int base, const QString& path, const QString& signature = absent,
              const QString& fileName = absent)
{
    RuleItem rule;
    rule.type = static_cast<RuleKind>(type);
    rule.base = static_cast<RuleBase>(base);
    rule.path = field(path);
    rule.signature = field(signature);
    rule.fileName = field(fileName);
    rule.threatName = u"Threat"_s;
    return rule;
}

} // namespace

// Kinds here are 0 and 1, the rows of kind 1 adding a name pattern. Base 0 is used for rows
// relative to the home folder, 1 for absolute ones and 2 for Firefox profile rows. Expected
// records are compared unordered.
void TestLocationRules::evaluatesLocationRules_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");

    const QString agents = u"Users/ana/Library/LaunchAgents/"_s;

    // With no signature the rule detects by presence alone, so an existing file is reported even
    // though its content is empty.
    QTest::newRow("home file by its presence")
        << 0 << 0 << u"Library/LaunchAgents/com.example.agent.plist"_s << absent << absent
        << QStringList{agents + u"com.example.agent.plist="_s}
        << QStringList{u"ROOT/Users/ana/Library/LaunchAgents/com.example.agent.plist:Threat"_s};
    // A folder found by presence is reported as the folder itself, not as the file inside it.
    QTest::newRow("folder by its presence")
        << 0 << 0 << u"Library/Application Support/Genieo"_s << absent << absent
        << QStringList{u"Users/ana/Library/Application Support/Genieo/x=1"_s}
        << QStringList{u"ROOT/Users/ana/Library/Application Support/Genieo:Threat"_s};
    QTest::newRow("absent location") << 0 << 0 << u"Library/Nothing"_s << absent << absent << QStringList{}
                                     << QStringList{};
    // When a signature is given, a missing location yields nothing, and no presence test stands in
    // for it.
    QTest::newRow("signature, location missing: no presence test")
        << 0 << 0 << u"Downloads"_s << u"MARK"_s << absent << QStringList{} << QStringList{};
    QTest::newRow("empty signature finds nothing")
        << 0 << 0 << u"Downloads"_s << QString() << absent << QStringList{u"Users/ana/Downloads/a=MARK"_s}
        << QStringList{};
    // Of four entries only a.txt and .hidden match. b.txt holds "mark" in lower case, and sub/c
    // lies one level down, where a folder-wide signature does not reach. .hidden holds the mark
    // twice yet yields one record.
    QTest::newRow("signature over a folder: hidden entries, no descent")
        << 0 << 0 << u"Downloads"_s << u"MARK"_s << absent
        << QStringList{u"Users/ana/Downloads/a.txt=..MARK.."_s, u"Users/ana/Downloads/.hidden=MARKMARK"_s,
                       u"Users/ana/Downloads/b.txt=mark"_s, u"Users/ana/Downloads/sub/c=MARK"_s}
        << QStringList{u"ROOT/Users/ana/Downloads/.hidden:Threat"_s,
                       u"ROOT/Users/ana/Downloads/a.txt:Threat"_s};
    QTest::newRow("signature in a single file") << 0 << 0 << u"Library/x.plist"_s << u"MARK"_s << absent
                                                << QStringList{u"Users/ana/Library/x.plist=MARK"_s}
                                                << QStringList{u"ROOT/Users/ana/Library/x.plist:Threat"_s};
    QTest::newRow("absolute location under the root")
        << 0 << 1 << u"/Library/LaunchAgents/com.bad.plist"_s << absent << absent
        << QStringList{u"Library/LaunchAgents/com.bad.plist="_s}
        << QStringList{u"ROOT/Library/LaunchAgents/com.bad.plist:Threat"_s};
    // The rule's text ends in "/" and the entry's name is appended after another separator, so the
    // record keeps the "//". resultRows shows the doubling collapsing when records become rows.
    QTest::newRow("trailing slash doubles the separator")
        << 0 << 1 << u"/Library/LaunchDaemons/"_s << u"MARK"_s << absent
        << QStringList{u"Library/LaunchDaemons/com.bad.plist=MARK"_s}
        << QStringList{u"ROOT/Library/LaunchDaemons//com.bad.plist:Threat"_s};
    // Only the file holding the UTF-8 bytes of the signature matches; a spelling without the
    // accent is not treated as equal.
    QTest::newRow("non-ASCII signature matches its UTF-8 bytes only")
        << 0 << 0 << u"Downloads"_s << u"Ädware"_s << absent
        << QStringList{u"Users/ana/Downloads/utf8=Ädware"_s, u"Users/ana/Downloads/other=adware"_s}
        << QStringList{u"ROOT/Users/ana/Downloads/utf8:Threat"_s};
    // A rule with no location text detects nothing, even though the home folder exists and holds a
    // file.
    QTest::newRow("no location text names nothing, not the home folder")
        << 0 << 0 << absent << absent << absent << QStringList{u"Users/ana/x="_s} << QStringList{};
    QTest::newRow("no location text in a profile")
        << 0 << 2 << absent << absent << absent
        << QStringList{u"Users/ana/Library/Application Support/Firefox/Profiles/p/x="_s} << QStringList{};
    QTest::newRow("no Firefox profiles")
        << 0 << 2 << u"extensions"_s << absent << absent << QStringList{} << QStringList{};
    // The profile folder is found in the tree, and the rule text is taken relative to that
    // profile.
    QTest::newRow("Firefox profile")
        << 0 << 2 << u"extensions/bad@example.xpi"_s << absent << absent
        << QStringList{u"Users/ana/Library/Application Support/Firefox/Profiles/abc.default/extensions/bad@example.xpi="_s}
        << QStringList{
               u"ROOT/Users/ana/Library/Application Support/Firefox/Profiles/abc.default/extensions/bad@example.xpi:Threat"_s};
    // Of six entries, abc, xabcx and abc.plist match, since the pattern may match anywhere in the
    // name. ABC differs in case, abd does not match, and abc2 matches by name but lacks the
    // signature.
    QTest::newRow("name pattern, unanchored and case-sensitive")
        << 1 << 0 << u"Library/LaunchAgents"_s << u"MARK"_s << u"abc"_s
        << QStringList{agents + u"abc=MARK"_s, agents + u"xabcx=MARK"_s, agents + u"abc.plist=MARK"_s,
                       agents + u"ABC=MARK"_s, agents + u"abd=MARK"_s,   agents + u"abc2=nothing"_s}
        << QStringList{u"ROOT/Users/ana/Library/LaunchAgents/abc.plist:Threat"_s,
                       u"ROOT/Users/ana/Library/LaunchAgents/abc:Threat"_s,
                       u"ROOT/Users/ana/Library/LaunchAgents/xabcx:Threat"_s};
    // "a(b" is not a valid pattern, so it is compared as plain text: "a(b" matches and "ab" does
    // not. Kind 3 in TestPatternRules handles such a pattern differently and matches nothing.
    QTest::newRow("a name that does not compile is literal")
        << 1 << 0 << u"Library/LaunchAgents"_s << u"MARK"_s << u"a(b"_s
        << QStringList{agents + u"a(b=MARK"_s, agents + u"ab=MARK"_s}
        << QStringList{u"ROOT/Users/ana/Library/LaunchAgents/a(b:Threat"_s};
    QTest::newRow("no name tests every entry")
        << 1 << 0 << u"Library/LaunchAgents"_s << u"MARK"_s << absent
        << QStringList{agents + u"x=MARK"_s, agents + u"y=none"_s}
        << QStringList{u"ROOT/Users/ana/Library/LaunchAgents/x:Threat"_s};
    // Even with a matching name, an object rule without a signature detects nothing, unlike a kind
    // 0 presence rule.
    QTest::newRow("object rule without a signature never detects")
        << 1 << 0 << u"Library/LaunchAgents"_s << absent << u"x"_s << QStringList{agents + u"x=MARK"_s}
        << QStringList{};
    QTest::newRow("object rule on a missing location")
        << 1 << 0 << u"Library/Nope"_s << u"MARK"_s << u"a(b"_s << QStringList{} << QStringList{};
}

// Each row runs one rule through scanItem alone. Both sides are sorted so the result does not
// depend on the order in which entries are listed.
void TestLocationRules::evaluatesLocationRules()
{
    QFETCH(int, type);
    QFETCH(int, base);
    QFETCH(QString, path);
    QFETCH(QString, signature);
    QFETCH(QString, fileName);
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);

    ScanFixture fixture;
    fixture.addFiles(files);
    ScanSession session(fixture.context());
    RuleItem rule = item(type, base, path, signature, fileName);
    session.scanItem(rule);
    QCOMPARE(sorted(session.detections().snapshot()), sorted(fixture.rooted(expected)));
}

// Three scans over the same file, twice by content and once by presence, give three identical
// records. They are compared in call order without sorting, so duplicates are kept rather than
// folded into one.
void TestLocationRules::recordsAreNeverMerged()
{
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Downloads/eicar.com=EICAR EICAR EICAR"_s});
    ScanSession session(fixture.context());
    RuleItem first = item(0, 0, u"Downloads"_s, u"EICAR"_s);
    RuleItem second = item(0, 0, u"Downloads/eicar.com"_s);
    session.scanItem(first);
    session.scanItem(second);
    session.scanItem(first);
    QCOMPARE(session.detections().snapshot(),
             fixture.rooted({u"ROOT/Users/ana/Downloads/eicar.com:Threat"_s,
                             u"ROOT/Users/ana/Downloads/eicar.com:Threat"_s,
                             u"ROOT/Users/ana/Downloads/eicar.com:Threat"_s}));
}

// Which profile is used follows the listing order. The test therefore lists the Profiles folder
// itself, hidden entries included, and expects the last name it sees instead of fixing one of the
// three.
void TestLocationRules::lastFirefoxProfileListedIsUsed()
{
    ScanFixture fixture;
    const QString profiles = u"Users/ana/Library/Application Support/Firefox/Profiles/"_s;
    fixture.addFiles({profiles + u"one.default/prefs.js="_s, profiles + u"two.default/prefs.js="_s,
                      profiles + u".hidden/prefs.js="_s});
    QString last;
    QDirIterator it(fixture.tree.path(profiles),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        last = it.fileName();
    }
    ScanSession session(fixture.context());
    // The location is asked of ruleLocations directly, without running any scan.
    QCOMPARE(session.ruleLocations().locationOf(item(0, 2, u"prefs.js"_s)),
             fixture.tree.path(profiles) + last + u"/prefs.js"_s);
}

// With the access prompt refusing, the content rule and the name rule find nothing, and only the
// presence rule reports eicar.com.
void TestLocationRules::refusedAccessFindsNothingByContent()
{
    ScanFixture fixture;
    fixture.prompt->answer = ScriptedAccessPrompt::Answer::Refuse;
    fixture.addFiles({u"Users/ana/Downloads/eicar.com=EICAR"_s});
    ScanSession session(fixture.context());
    RuleItem byContent = item(0, 0, u"Downloads"_s, u"EICAR"_s);
    RuleItem byName = item(1, 0, u"Downloads"_s, u"EICAR"_s, u"eicar"_s);
    RuleItem byPresence = item(0, 0, u"Downloads/eicar.com"_s);
    session.scanItem(byContent);
    session.scanItem(byName);
    session.scanItem(byPresence);
    QCOMPARE(session.detections().snapshot(),
             fixture.rooted({u"ROOT/Users/ana/Downloads/eicar.com:Threat"_s}));
    // The prompt must have been asked, first for the home folder, which is the permission root
    // while no whole-disk grant is set.
    QVERIFY(!fixture.prompt->asked.isEmpty());
    QVERIFY(fixture.prompt->asked.first().endsWith(u"/Users/ana"_s));
}

// The permission root switches with the "permisWholeHDD" default. The value "Permis" widens it to
// the tree's root, while "permis" in lower case brings back the home folder.
void TestLocationRules::permissionRootFollowsTheWholeDiskGrant()
{
    ScanFixture fixture;
    ScanSession session(fixture.context());
    QCOMPARE(session.ruleLocations().permissionRoot(), fixture.tree.path(u"Users/ana"_s));
    QVERIFY(fixture.defaults->setString(u"permisWholeHDD"_s, u"Permis"_s));
    QCOMPARE(session.ruleLocations().permissionRoot(), fixture.tree.root());
    QVERIFY(fixture.defaults->setString(u"permisWholeHDD"_s, u"permis"_s));
    QCOMPARE(session.ruleLocations().permissionRoot(), fixture.tree.path(u"Users/ana"_s));
}

// A record is split at its first colon into path and threat name, so "a:b:Threat" gives the path
// "/Users/ana/a" and the name "b:Threat". With nothing after the colon, or no colon at all, the
// name is empty.
void TestLocationRules::resultRows_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("doubled separators collapse")
        << u"/Library/LaunchDaemons//x.plist:Threat"_s << u"/Library/LaunchDaemons/x.plist"_s << u"Threat"_s;
    QTest::newRow("cut at the first colon")
        << u"/Users/ana/a:b:Threat"_s << u"/Users/ana/a"_s << u"b:Threat"_s;
    QTest::newRow("no threat name") << u"/Users/ana/x:"_s << u"/Users/ana/x"_s << QString();
    QTest::newRow("no colon at all") << u"/Users/ana/x"_s << u"/Users/ana/x"_s << QString();
}

void TestLocationRules::resultRows()
{
    QFETCH(QString, record);
    QFETCH(QString, path);
    QFETCH(QString, name);
    ScanFixture fixture;
    ScanSession session(fixture.context());
    // pathsToRemove lists the cleaned path, so removal acts on the collapsed form rather than on
    // the raw record.
    session.results().addResultRow(record);
    QCOMPARE(session.results().resultRows().size(), 1);
    QCOMPARE(session.results().resultRows().first().identifiedFile, path);
    QCOMPARE(session.results().resultRows().first().malwareName, name);
    QCOMPARE(session.results().pathsToRemove(), QStringList{path});
}

// Rows check that no rule reaches outside the scanned root, whether through ".." in its text or
// through the symbolic links planted by the test function.
void TestLocationRules::locationsNeverLeaveTheRoot_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("expected");
    // OUTER is a folder beside the scanned root holding "secret", which carries the signature.
    QTest::newRow("absolute path climbing out")
        << 0 << 1 << u"/../OUTER/secret"_s << u"MARK"_s << absent << QStringList{};
    QTest::newRow("home path climbing out")
        << 0 << 0 << u"../../../OUTER/secret"_s << u"MARK"_s << absent << QStringList{};
    QTest::newRow("presence of a path climbing out") << 0 << 1 << u"/../OUTER/secret"_s << absent << absent
                                                     << QStringList{};
    QTest::newRow("climbing inside is reported normalised")
        << 0 << 1 << u"/Library/../Library/LaunchAgents/x.plist"_s << absent << absent
        << QStringList{u"ROOT/Library/LaunchAgents/x.plist:Threat"_s};
    // Downloads holds both "inside" and a link to the outer secret. Only inside is reported, so
    // the link's target is not scanned.
    QTest::newRow("absolute link to a file outside")
        << 0 << 0 << u"Downloads"_s << u"MARK"_s << absent << QStringList{u"ROOT/Users/ana/Downloads/inside:Threat"_s};
    // The home folder's LaunchAgents is itself a link to the outer folder, so an object rule
    // naming "secret" finds nothing there.
    QTest::newRow("absolute link to a folder outside")
        << 1 << 0 << u"Library/LaunchAgents"_s << u"MARK"_s << u"secret"_s << QStringList{};
}

void TestLocationRules::locationsNeverLeaveTheRoot()
{
    QFETCH(int, type);
    QFETCH(int, base);
    QFETCH(QString, path);
    QFETCH(QString, signature);
    QFETCH(QString, fileName);
    QFETCH(QStringList, expected);

    // The outer tree sits beside the fixture's tree and holds the signature, so any record naming
    // it would show an escape.
    MacTree outer;
    const QString secret = outer.file(u"secret"_s, "MARK");
    ScanFixture fixture;
    fixture.addFiles({u"Library/LaunchAgents/x.plist="_s, u"Users/ana/Downloads/inside=MARK"_s});
    // Users/ana/Library must exist before the link named LaunchAgents can be created inside it.
    fixture.tree.dir(u"Users/ana/Library"_s);
    QCOMPARE(::symlink(QFile::encodeName(secret).constData(),
                       QFile::encodeName(fixture.tree.path(u"Users/ana/Downloads/link"_s)).constData()),
             0);
    QCOMPARE(::symlink(QFile::encodeName(outer.root()).constData(),
                       QFile::encodeName(fixture.tree.path(u"Users/ana/Library/LaunchAgents"_s)).constData()),
             0);
    // From the root up to the outer folder, whatever depth the temporary folders have.
    const QString climb = QString(u"../"_s).repeated(fixture.tree.root().count(u'/'));
    // Replaces the OUTER placeholder with the climb and the outer folder's absolute path minus its
    // leading slash, turning each row's text into a real path out of the root.
    path.replace(u"../OUTER"_s, climb + outer.root().mid(1));
    path.replace(u"/../"_s + climb, u"/"_s + climb);

    ScanSession session(fixture.context());
    RuleItem rule = item(type, base, path, signature, fileName);
    session.scanItem(rule);
    // Compared unsorted, since each row gives at most one record.
    QCOMPARE(session.detections().snapshot(), fixture.rooted(expected));
}

// Creates a file whose name is not valid UTF-8 by opening the folder and passing raw bytes to
// openat, so the name never passes through QString's encoding.
void TestLocationRules::namesThatAreNotUtf8AreScanned()
{
    ScanFixture fixture;
    const QString downloads = fixture.tree.dir(u"Users/ana/Downloads"_s);
    const int folder = ::open(QFile::encodeName(downloads).constData(), O_DIRECTORY | O_CLOEXEC);
    const int file = ::openat(folder, "caf\xe9\xff.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(::write(file, "..MARK..", 8) == 8);
    ::close(file);
    ::close(folder);

    ScanSession session(fixture.context());
    RuleItem byContent = item(0, 0, u"Downloads"_s, u"MARK"_s);
    RuleItem byName = item(1, 0, u"Downloads"_s, u"MARK"_s, u"\\.bin$"_s);
    session.scanItem(byContent);
    session.scanItem(byName);
    // The record shows each byte that is not UTF-8 as a \x escape with two hex digits.
    const QString shown = fixture.tree.path(u"Users/ana/Downloads/caf\\xE9\\xFF.bin"_s);
    QCOMPARE(session.detections().snapshot(), (QStringList{shown + u":Threat"_s, shown + u":Threat"_s}));
    // The record names the very file: its text turns back into the name's bytes.
    QCOMPARE(::unlink(PathText::toNative(shown).constData()), 0);
}

// Each base folder a scan starts from, such as the root, the home folder and the profiles folder,
// is given as a presence rule. Such locations are skipped instead of reported.
void TestLocationRules::baseFoldersAreNeverDetections()
{
    ScanFixture fixture;
    fixture.addFiles({u"Library/LaunchAgents/a.plist="_s, u"Users/ana/Library/Application Support/x="_s,
                      u"Users/ana/Library/Final_Presentation.app/Contents/Info.plist="_s,
                      u"Users/ana/Library/Application Support/Firefox/Profiles/abc.default/prefs.js="_s,
                      u"Users/ana/Library/Application Support/Firefox/Profiles/profiles.ini="_s,
                      u"private/tmp/x="_s});
    // A null base leaves out undeSaCaut, giving an absolute location, while "home" makes the path
    // relative to the home folder.
    const auto presence = [](const char* base, const char* path) -> QByteArray {
        const QByteArray where = base ? QByteArray(" undeSaCaut=\"") + base + "\"" : QByteArray();
        return QByteArray("<item tipul=\"locatia\"") + where + ">" + path + "</item>";
    };
    QByteArray items;
    // Five absolute paths, including "/Library/../Library", which must be recognised as the
    // Library folder once normalised.
    for (const char* path : {"/", "/Users/", "/Library/LaunchAgents/", "/Library/../Library", "/private/tmp"}) {
        items += presence(nullptr, path);
    }
    // Seven home-relative paths: "." is the home folder itself, and the last two name an app
    // bundle and a file rather than a base folder.
    for (const char* path : {".", "Library", "Library/Application Support", "Library/Application Support/Firefox/Profiles",
                             "Library/Application Support/Firefox/Profiles/abc.default",
                             "Library/Final_Presentation.app", "Library/Application Support/Firefox/Profiles/profiles.ini"}) {
        items += presence("home", path);
    }
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules("<virus name=\"Threat\">" + items + "</virus>"));
    QVERIFY(runQuickScan(session));
    // What a threat put there itself stays a detection.
    QCOMPARE(session.detections().snapshot(),
             fixture.rooted({u"ROOT/Users/ana/Library/Final_Presentation.app:Threat"_s,
                             u"ROOT/Users/ana/Library/Application Support/Firefox/Profiles/profiles.ini:Threat"_s}));
    // Of the twelve items, ten are base folders and land in skipped; the other two are the
    // detections above.
    QCOMPARE(session.outcome().skipped.size(), 10);
    QVERIFY(session.outcome().skipped.contains(fixture.tree.root()));
    QVERIFY(session.outcome().skipped.contains(fixture.tree.path(u"Users/ana"_s)));
    QVERIFY(session.outcome().skipped.contains(fixture.tree.path(u"Library"_s)));
}

void TestLocationRules::aPatternThatRunsOutOfTimeIsReported()
{
    // A name made to drive the pattern into catastrophic backtracking does not hide the folder:
    // the rule is named as timed out.
    ScanFixture fixture;
    // Forty "a" followed by "!" make "^(a+)+$" try an exponential number of ways to split the run
    // before failing.
    fixture.addFiles({u"Users/ana/Library/LaunchAgents/"_s + QString(40, u'a') + u"!=MARK"_s,
                      u"Users/ana/Library/LaunchAgents/b=MARK"_s});
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules("<virus name=\"Slow\"><item tipul=\"signatureInLocatia\" "
                                           "undeSaCaut=\"home\" ceSaCaut=\"MARK\" filename=\"^(a+)+$\">"
                                           "Library/LaunchAgents</item></virus>"));
    QVERIFY(runQuickScan(session));
    // Exactly one rule timed out, and its entry starts with the threat name, the pattern and "in
    // ", followed by a location.
    QCOMPARE(session.outcome().timedOut.size(), 1);
    QVERIFY2(session.outcome().timedOut.first().startsWith(u"Slow: ^(a+)+$ in "_s),
             qPrintable(session.outcome().timedOut.first()));
    // Neither file is reported: b fails the pattern, and the long name's match was abandoned.
    QVERIFY(session.detections().snapshot().isEmpty());
}
