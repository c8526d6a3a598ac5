/*
 * Tests rule kinds that select files and folders by regular expression, and kinds aimed at
 * kernel-extension bundles, each against a fixture tree. Every data row runs twice: once as a
 * single RuleItem through scanItem, and once as a one-rule XML document built by document()
 * through a full quick scan. Both runs must give the same records. Other tests check that loops
 * and links out of the tree add no records to a walk below matching folders, and that with many
 * rules over one folder the records come out in rule order.
 */
#include "TestPatternRules.h"
#include "ScanTests.h"

#include "scan/ScanSession.h"
#include "support/ScanFixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Maps the row's integer kind to the tipul keyword of a rules document. Any kind not listed, such
// as 10 in the rows, gets "semnaturaExtensiei".
const char* keyword(int type)
{
    switch (type) {
    case 3:
        return "regexpath";
    case 4:
        return "signatureInLocatiaRegex";
    case 5:
        return "scaneazaTotInLocatiaRegex";
    case 6:
        return "locatieCuMultipleRegexuri";
    case 9:
        return "numeleExtensiei";
    default:
        return "semnaturaExtensiei";
    }
}

// The same rule as a document, so it also runs through a whole rule pass.
QByteArray document(int type, int base, const RuleItem& rule)
{
    // Only base 0 writes undeSaCaut="home"; other bases leave the attribute out.
    QString attributes = u" tipul=\"%1\""_s.arg(QString::fromLatin1(keyword(type)));
    if (base == 0) {
        attributes += u" undeSaCaut=\"home\""_s;
    }
    // A field whose optional is empty is left out entirely, while an empty string is written as an
    // empty attribute. Absent and empty thus stay distinct in the document, as they are in the
    // RuleItem.
    const auto add = [&](const char* name, const std::optional<QString>& value) {
        if (value) {
            attributes += u" %1=\"%2\""_s.arg(QString::fromLatin1(name), value->toHtmlEscaped());
        }
    };
    add("ceSaCaut", rule.signature);
    add("filename", rule.fileName);
    add("subRegexAdd", rule.subRegex);
    // Values and the path text are HTML-escaped so that patterns holding characters such as "<" or
    // "&" survive as XML. A missing path gives an empty element.
    const QString text = rule.path ? rule.path->toHtmlEscaped() : QString();
    return (u"<db><virus name=\"Threat\"><item"_s + attributes + u'>' + text + u"</item></virus></db>"_s).toUtf8();
}

} // namespace

// Rows use kinds 3 to 6, 9 and 10; a trailing "/" on the location text matters to kinds 4, 5 and
// 6.
void TestPatternRules::evaluatesPathRules_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("subRegex");
    // "relative/path=content"; a path ending in "/" is an empty folder.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");

    const QString support = u"Users/ana/Library/Application Support/"_s;
    const QString agents = u"Users/ana/Library/LaunchAgents/"_s;
    // Six candidates for the "Updater" rows, varying case, depth and matches, with a file sharing
    // the folder's name and a folder without the mark.
    const QStringList updaters{support + u"Updater/a=MARK"_s,        support + u"MyUpdaterApp/b=MARK"_s,
                               support + u"Updaters/c=nothing"_s,    support + u"updater/d=MARK"_s,
                               support + u"Updater/sub/deep=MARK"_s, support + u"Updater.txt=MARK"_s};

    // Names are matched without reading any content. com.bad.a.plist and the folder com.bad.dir
    // match, while xcom.bad fails the "^" anchor.
    QTest::newRow("3: files and folders by name, nothing read")
        << 3 << 0 << u"Library/LaunchAgents"_s << absent << u"^com\\.bad"_s << absent
        << QStringList{agents + u"com.bad.a.plist="_s, agents + u"com.bad.dir/x="_s, agents + u"com.good.plist="_s,
                       agents + u"xcom.bad="_s}
        << QStringList{u"ROOT/Users/ana/Library/LaunchAgents/com.bad.a.plist:Threat"_s,
                       u"ROOT/Users/ana/Library/LaunchAgents/com.bad.dir:Threat"_s};
    // An invalid pattern matches nothing here, not even the entry literally named "a(b".
    QTest::newRow("3: a pattern that does not compile is no literal")
        << 3 << 0 << u"Library/LaunchAgents"_s << absent << u"a(b"_s << absent << QStringList{agents + u"a(b="_s}
        << QStringList{};
    QTest::newRow("3: no pattern") << 3 << 0 << u"Library/LaunchAgents"_s << absent << absent << absent
                                   << QStringList{agents + u"x="_s} << QStringList{};
    QTest::newRow("4: without the trailing slash no folder is named")
        << 4 << 0 << u"Library/Application Support"_s << u"MARK"_s << u"Updater"_s << absent << updaters
        << QStringList{};
    // Only Updater/a and MyUpdaterApp/b are reported. Updaters lacks the mark, updater differs in
    // case, sub/deep is two levels down, and Updater.txt is a file, not a folder.
    QTest::newRow("4: case-sensitive, unanchored, one level")
        << 4 << 0 << u"Library/Application Support/"_s << u"MARK"_s << u"Updater"_s << absent << updaters
        << QStringList{u"ROOT/Users/ana/Library/Application Support/Updater/a:Threat"_s,
                       u"ROOT/Users/ana/Library/Application Support/MyUpdaterApp/b:Threat"_s};
    // ".*" would match any name, but the location is missing, so nothing is found.
    QTest::newRow("4: a missing location and a pattern for the empty text")
        << 4 << 0 << u"Library/Nothing/"_s << u"MARK"_s << u".*"_s << absent << updaters << QStringList{};
    // Files below Evil match at any depth, inside hidden folders and app bundles too. plain lacks
    // the mark, Good fails the pattern, and the empty folder gives nothing.
    QTest::newRow("5: every depth, hidden folders and bundles")
        << 5 << 0 << u"Library/Application Support/"_s << u"MARK"_s << u"^Evil"_s << absent
        << QStringList{support + u"Evil/.hidden/x=MARK"_s, support + u"Evil/App.app/Contents/MacOS/bin=..MARK"_s,
                       support + u"Evil/plain=nothing"_s, support + u"Good/y=MARK"_s, support + u"Evil/empty/"_s}
        << QStringList{u"ROOT/Users/ana/Library/Application Support/Evil/.hidden/x:Threat"_s,
                       u"ROOT/Users/ana/Library/Application Support/Evil/App.app/Contents/MacOS/bin:Threat"_s};
    QTest::newRow("5: without the trailing slash no folder is named")
        << 5 << 0 << u"Library/Application Support"_s << u"MARK"_s << u"^Evil"_s << absent
        << QStringList{support + u"Evil/x=MARK"_s} << QStringList{};
    // The first pattern selects Foo and Fool. The second is matched against each file's folder
    // path relative to the location, such as "Foo/bar", so only Foo/bar/x.js qualifies.
    QTest::newRow("6: the folder structure below the selected folders")
        << 6 << 0 << u"Library/Application Support/"_s << absent << u"^Foo"_s << u"^Foo/bar$"_s
        << QStringList{support + u"Foo/bar/x.js="_s, support + u"Foo/baz/y.js="_s, support + u"Foo/z.js="_s,
                       support + u"Fool/bar/w.js="_s}
        << QStringList{u"ROOT/Users/ana/Library/Application Support/Foo/bar/x.js:Threat"_s};
    // z.js sits directly in Foo, so its folder path is "Foo" and matches "^Foo$", while
    // Foo/bar/x.js does not.
    QTest::newRow("6: a file directly inside matches by the folder's name")
        << 6 << 0 << u"Library/Application Support/"_s << absent << u"^Foo"_s << u"^Foo$"_s
        << QStringList{support + u"Foo/bar/x.js="_s, support + u"Foo/z.js="_s}
        << QStringList{u"ROOT/Users/ana/Library/Application Support/Foo/z.js:Threat"_s};
    QTest::newRow("6: without the second pattern nothing")
        << 6 << 0 << u"Library/Application Support/"_s << absent << u"^Foo"_s << absent
        << QStringList{support + u"Foo/z.js="_s} << QStringList{};
    QTest::newRow("6: without the trailing slash nothing")
        << 6 << 0 << u"Library/Application Support"_s << absent << u"^Foo"_s << u".*"_s
        << QStringList{support + u"Foo/z.js="_s} << QStringList{};
    // With no signature, a Bad.kext bundle counts by presence under both Library/Extensions and
    // System/Library/Extensions; Good.kext is not named.
    QTest::newRow("9: a named extension by its presence, under both roots")
        << 9 << 1 << u"Bad"_s << absent << absent << absent
        << QStringList{u"Library/Extensions/Bad.kext/Contents/Info.plist="_s,
                       u"System/Library/Extensions/Bad.kext/Contents/Info.plist="_s,
                       u"Library/Extensions/Good.kext/Contents/Info.plist="_s}
        << QStringList{u"ROOT/Library/Extensions/Bad.kext:Threat"_s, u"ROOT/System/Library/Extensions/Bad.kext:Threat"_s};
    // Only files under Contents/MacOS are read, so Resources/r carries the mark but is not
    // reported.
    QTest::newRow("9: with a signature, its executables only")
        << 9 << 1 << u"Bad"_s << u"MARK"_s << absent << absent
        << QStringList{u"Library/Extensions/Bad.kext/Contents/MacOS/Bad=..MARK.."_s,
                       u"Library/Extensions/Bad.kext/Contents/Resources/r=MARK"_s}
        << QStringList{u"ROOT/Library/Extensions/Bad.kext/Contents/MacOS/Bad:Threat"_s};
    QTest::newRow("9: present but without the signature")
        << 9 << 1 << u"Bad"_s << u"MARK"_s << absent << absent
        << QStringList{u"Library/Extensions/Bad.kext/Contents/MacOS/Bad=clean"_s} << QStringList{};
    // Bad.kext here is a plain file, not a bundle, so it is not reported.
    QTest::newRow("9: a plain file named like a bundle")
        << 9 << 1 << u"Bad"_s << u"MARK"_s << absent << absent << QStringList{u"Library/Extensions/Bad.kext=MARK"_s}
        << QStringList{};
    // For kind 10 the location text carries the signature itself, and every bundle's MacOS files
    // are read. a and b match, C's c is clean, and the mark in B's Resources/c is not reported.
    QTest::newRow("10: every extension's executables")
        << 10 << 1 << u"MARK"_s << absent << absent << absent
        << QStringList{u"Library/Extensions/A.kext/Contents/MacOS/a=MARK"_s,
                       u"System/Library/Extensions/B.kext/Contents/MacOS/b=..MARK"_s,
                       u"System/Library/Extensions/B.kext/Contents/Resources/c=MARK"_s,
                       u"Library/Extensions/C.kext/Contents/MacOS/c=clean"_s}
        << QStringList{u"ROOT/Library/Extensions/A.kext/Contents/MacOS/a:Threat"_s,
                       u"ROOT/System/Library/Extensions/B.kext/Contents/MacOS/b:Threat"_s};
    QTest::newRow("10: an empty signature") << 10 << 1 << QString() << absent << absent << absent
                                             << QStringList{u"Library/Extensions/A.kext/Contents/MacOS/a=MARK"_s}
                                             << QStringList{};
}

// Entries ending in "/" become empty folders; the rest become files.
void TestPatternRules::evaluatesPathRules()
{
    QFETCH(int, type);
    QFETCH(int, base);
    QFETCH(QString, path);
    QFETCH(QString, signature);
    QFETCH(QString, fileName);
    QFETCH(QString, subRegex);
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);

    ScanFixture fixture;
    for (const QString& file : files) {
        if (file.endsWith(u'/')) {
            fixture.tree.dir(file);
        } else {
            fixture.addFiles({file});
        }
    }
    RuleItem rule;
    rule.type = static_cast<RuleKind>(type);
    rule.base = static_cast<RuleBase>(base);
    // path is assigned directly rather than through field, so the rule always has location text,
    // even the empty text of the kind 10 row.
    rule.path = path;
    rule.signature = field(signature);
    rule.fileName = field(fileName);
    rule.subRegex = field(subRegex);
    rule.threatName = u"Threat"_s;

    // One item on its own...
    ScanSession session(fixture.context());
    session.scanItem(rule);
    QCOMPARE(sorted(session.detections().snapshot()), sorted(fixture.rooted(expected)));

    // ...and in a rule pass, where the content tests share one read of each file.
    ScanSession pass(fixture.context());
    pass.setRulesDocument(fixture.tree.file(u"rules.xml"_s, document(type, base, rule)));
    QSignalSpy ended(&pass, &ScanSession::scanEnded);
    // The pass runs asynchronously and reports its end through scanEnded, awaited for up to 20
    // seconds.
    pass.startQuickScan();
    QVERIFY(ended.wait(20000));
    QCOMPARE(sorted(pass.detections().snapshot()), sorted(fixture.rooted(expected)));
}

// Evil gets four links: "loop" to itself, "up" to its parent, "out" to the outer folder and
// "secret" to the outer file holding the mark. Only Evil/x may be reported, so no link leads the
// walk into the outer tree or back over Evil a second time.
void TestPatternRules::walksNeitherLoopNorLeaveTheRoot()
{
    MacTree outer;
    outer.file(u"secret"_s, "MARK");
    ScanFixture fixture;
    const QString support = u"Users/ana/Library/Application Support/"_s;
    fixture.addFiles({support + u"Evil/x=MARK"_s});
    const QString evil = fixture.tree.path(support + u"Evil"_s);
    // A loop, a link to the folder's parent, and links out of the root.
    QCOMPARE(::symlink("loop", QFile::encodeName(evil + u"/loop"_s).constData()), 0);
    QCOMPARE(::symlink("..", QFile::encodeName(evil + u"/up"_s).constData()), 0);
    QCOMPARE(::symlink(QFile::encodeName(outer.root()).constData(), QFile::encodeName(evil + u"/out"_s).constData()), 0);
    QCOMPARE(::symlink(QFile::encodeName(outer.path(u"secret"_s)).constData(),
                       QFile::encodeName(evil + u"/secret"_s).constData()),
             0);
    ScanSession session(fixture.context());
    RuleItem rule;
    rule.type = RuleKind::EverythingInMatchingFolders;
    rule.base = RuleBase::Home;
    rule.path = u"Library/Application Support/"_s;
    rule.signature = u"MARK"_s;
    rule.fileName = u"^Evil$"_s;
    rule.threatName = u"Threat"_s;
    session.scanItem(rule);
    QCOMPARE(session.detections().snapshot(),
             fixture.rooted({u"ROOT/Users/ana/Library/Application Support/Evil/x:Threat"_s}));
}

void TestPatternRules::manyRulesReadAFileOnce()
{
    // Forty rules over one folder, each with a signature of its own: the records come in rule
    // order, as each rule asks in its turn, whatever order the files were read in.
    ScanFixture fixture;
    QStringList files;
    for (int i = 0; i < 100; ++i) {
        // Every tenth file, f0 to f90, holds two marks, for example f30 holds "[SIG3] [SIG23]".
        // The closing bracket keeps "[SIG2]" from matching inside "[SIG20]".
        files.append(u"Users/ana/Downloads/f%1=%2"_s.arg(i).arg(i % 10 == 0 ? u"[SIG%1] [SIG%2]"_s.arg(i / 10).arg(i / 10 + 20)
                                                                           : u"clean"_s));
    }
    fixture.addFiles(files);
    QByteArray body;
    QStringList expected;
    for (int rule = 0; rule < 40; ++rule) {
        body += "<virus name=\"R" + QByteArray::number(rule) +
                "\"><item tipul=\"locatia\" undeSaCaut=\"home\" ceSaCaut=\"[SIG" + QByteArray::number(rule) +
                "]\">Downloads</item></virus>";
        // Rules 0 to 9 find f0 to f90, and rules 20 to 29 find the same files again, so R23 gives
        // f30. Rules 10 to 19 and 30 to 39 find nothing, leaving 20 expected records.
        const int holder = rule < 10 ? rule : rule >= 20 && rule < 30 ? rule - 20 : -1;
        if (holder >= 0) {
            expected.append(u"ROOT/Users/ana/Downloads/f%1:R%2"_s.arg(holder * 10).arg(rule));
        }
    }
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.tree.file(u"rules.xml"_s, "<db>" + body + "</db>"));
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    session.startQuickScan();
    QVERIFY(ended.wait(20000));
    // Compared unsorted, so the records must come in rule order.
    QCOMPARE(session.detections().snapshot(), fixture.rooted(expected));
}
