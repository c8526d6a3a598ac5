#include "TestLocationRules.h"

#include "support/ScanFixture.h"
#include "base/UserDefaults.h"
#include "scan/ScnAlgos.h"

#include <QDirIterator>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString absent = u"<absent>"_s;

std::optional<QString> field(const QString& value)
{
    return value == absent ? std::nullopt : std::optional<QString>(value);
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

Elemente item(int tip, int base, const QString& path, const QString& signature = absent,
              const QString& fileName = absent)
{
    Elemente rule;
    rule.tip = tip;
    rule.catrePath = base;
    rule.path = field(path);
    rule.areContinut = field(signature);
    rule.numeFisier = field(fileName);
    rule.numeMalware = u"Threat"_s;
    return rule;
}

} // namespace

void TestLocationRules::evaluatesLocationRules_data()
{
    QTest::addColumn<int>("tip");
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");

    const QString agents = u"Users/ana/Library/LaunchAgents/"_s;

    QTest::newRow("home file by its presence")
        << 0 << 0 << u"Library/LaunchAgents/com.example.agent.plist"_s << absent << absent
        << QStringList{agents + u"com.example.agent.plist="_s}
        << QStringList{u"ROOT/Users/ana/Library/LaunchAgents/com.example.agent.plist:Threat"_s};
    QTest::newRow("folder by its presence")
        << 0 << 0 << u"Library/Application Support/Genieo"_s << absent << absent
        << QStringList{u"Users/ana/Library/Application Support/Genieo/x=1"_s}
        << QStringList{u"ROOT/Users/ana/Library/Application Support/Genieo:Threat"_s};
    QTest::newRow("absent location") << 0 << 0 << u"Library/Nothing"_s << absent << absent << QStringList{}
                                     << QStringList{};
    QTest::newRow("signature, location missing: no presence test")
        << 0 << 0 << u"Downloads"_s << u"MARK"_s << absent << QStringList{} << QStringList{};
    QTest::newRow("empty signature finds nothing")
        << 0 << 0 << u"Downloads"_s << QString() << absent << QStringList{u"Users/ana/Downloads/a=MARK"_s}
        << QStringList{};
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
    QTest::newRow("trailing slash doubles the separator")
        << 0 << 1 << u"/Library/LaunchDaemons/"_s << u"MARK"_s << absent
        << QStringList{u"Library/LaunchDaemons/com.bad.plist=MARK"_s}
        << QStringList{u"ROOT/Library/LaunchDaemons//com.bad.plist:Threat"_s};
    QTest::newRow("non-ASCII signature matches its UTF-8 bytes only")
        << 0 << 0 << u"Downloads"_s << u"Ädware"_s << absent
        << QStringList{u"Users/ana/Downloads/utf8=Ädware"_s, u"Users/ana/Downloads/other=adware"_s}
        << QStringList{u"ROOT/Users/ana/Downloads/utf8:Threat"_s};
    QTest::newRow("no location text names nothing, not the home folder")
        << 0 << 0 << absent << absent << absent << QStringList{u"Users/ana/x="_s} << QStringList{};
    QTest::newRow("no location text in a profile")
        << 0 << 2 << absent << absent << absent
        << QStringList{u"Users/ana/Library/Application Support/Firefox/Profiles/p/x="_s} << QStringList{};
    QTest::newRow("no Firefox profiles")
        << 0 << 2 << u"extensions"_s << absent << absent << QStringList{} << QStringList{};
    QTest::newRow("Firefox profile")
        << 0 << 2 << u"extensions/bad@example.xpi"_s << absent << absent
        << QStringList{u"Users/ana/Library/Application Support/Firefox/Profiles/abc.default/extensions/bad@example.xpi="_s}
        << QStringList{
               u"ROOT/Users/ana/Library/Application Support/Firefox/Profiles/abc.default/extensions/bad@example.xpi:Threat"_s};
    QTest::newRow("name pattern, unanchored and case-sensitive")
        << 1 << 0 << u"Library/LaunchAgents"_s << u"MARK"_s << u"abc"_s
        << QStringList{agents + u"abc=MARK"_s, agents + u"xabcx=MARK"_s, agents + u"abc.plist=MARK"_s,
                       agents + u"ABC=MARK"_s, agents + u"abd=MARK"_s,   agents + u"abc2=nothing"_s}
        << QStringList{u"ROOT/Users/ana/Library/LaunchAgents/abc.plist:Threat"_s,
                       u"ROOT/Users/ana/Library/LaunchAgents/abc:Threat"_s,
                       u"ROOT/Users/ana/Library/LaunchAgents/xabcx:Threat"_s};
    QTest::newRow("a name that does not compile is literal")
        << 1 << 0 << u"Library/LaunchAgents"_s << u"MARK"_s << u"a(b"_s
        << QStringList{agents + u"a(b=MARK"_s, agents + u"ab=MARK"_s}
        << QStringList{u"ROOT/Users/ana/Library/LaunchAgents/a(b:Threat"_s};
    QTest::newRow("no name tests every entry")
        << 1 << 0 << u"Library/LaunchAgents"_s << u"MARK"_s << absent
        << QStringList{agents + u"x=MARK"_s, agents + u"y=none"_s}
        << QStringList{u"ROOT/Users/ana/Library/LaunchAgents/x:Threat"_s};
    QTest::newRow("object rule without a signature never detects")
        << 1 << 0 << u"Library/LaunchAgents"_s << absent << u"x"_s << QStringList{agents + u"x=MARK"_s}
        << QStringList{};
    QTest::newRow("object rule on a missing location")
        << 1 << 0 << u"Library/Nope"_s << u"MARK"_s << u"a(b"_s << QStringList{} << QStringList{};
}

void TestLocationRules::evaluatesLocationRules()
{
    QFETCH(int, tip);
    QFETCH(int, base);
    QFETCH(QString, path);
    QFETCH(QString, signature);
    QFETCH(QString, fileName);
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);

    ScanFixture fixture;
    fixture.addFiles(files);
    ScnAlgos session(fixture.context());
    Elemente rule = item(tip, base, path, signature, fileName);
    session.scanItem(rule);
    QCOMPARE(sorted(session.gasitiVirusi().snapshot()), sorted(fixture.rooted(expected)));
}

void TestLocationRules::recordsAreNeverMerged()
{
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Downloads/eicar.com=EICAR EICAR EICAR"_s});
    ScnAlgos session(fixture.context());
    Elemente first = item(0, 0, u"Downloads"_s, u"EICAR"_s);
    Elemente second = item(0, 0, u"Downloads/eicar.com"_s);
    session.scanItem(first);
    session.scanItem(second);
    session.scanItem(first);
    QCOMPARE(session.gasitiVirusi().snapshot(),
             fixture.rooted({u"ROOT/Users/ana/Downloads/eicar.com:Threat"_s,
                             u"ROOT/Users/ana/Downloads/eicar.com:Threat"_s,
                             u"ROOT/Users/ana/Downloads/eicar.com:Threat"_s}));
}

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
    ScnAlgos session(fixture.context());
    QCOMPARE(session.getLocatia(item(0, 2, u"prefs.js"_s)),
             fixture.tree.path(profiles) + last + u"/prefs.js"_s);
}

void TestLocationRules::refusedAccessFindsNothingByContent()
{
    ScanFixture fixture;
    fixture.prompt->answer = ScriptedAccessPrompt::Answer::Refuse;
    fixture.addFiles({u"Users/ana/Downloads/eicar.com=EICAR"_s});
    ScnAlgos session(fixture.context());
    Elemente byContent = item(0, 0, u"Downloads"_s, u"EICAR"_s);
    Elemente byName = item(1, 0, u"Downloads"_s, u"EICAR"_s, u"eicar"_s);
    Elemente byPresence = item(0, 0, u"Downloads/eicar.com"_s);
    session.scanItem(byContent);
    session.scanItem(byName);
    session.scanItem(byPresence);
    QCOMPARE(session.gasitiVirusi().snapshot(),
             fixture.rooted({u"ROOT/Users/ana/Downloads/eicar.com:Threat"_s}));
    QVERIFY(!fixture.prompt->asked.isEmpty());
    QVERIFY(fixture.prompt->asked.first().endsWith(u"/Users/ana"_s));
}

void TestLocationRules::permissionRootFollowsTheWholeDiskGrant()
{
    ScanFixture fixture;
    ScnAlgos session(fixture.context());
    QCOMPARE(session.permisiuneLocatie(), fixture.tree.path(u"Users/ana"_s));
    QVERIFY(fixture.defaults->setString(u"permisWholeHDD"_s, u"Permis"_s));
    QCOMPARE(session.permisiuneLocatie(), fixture.tree.root());
    QVERIFY(fixture.defaults->setString(u"permisWholeHDD"_s, u"permis"_s));
    QCOMPARE(session.permisiuneLocatie(), fixture.tree.path(u"Users/ana"_s));
}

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
    ScnAlgos session(fixture.context());
    session.procesareRezultate(record);
    QCOMPARE(session.sursaTabel().size(), 1);
    QCOMPARE(session.sursaTabel().first().identifiedFile, path);
    QCOMPARE(session.sursaTabel().first().malwareName, name);
    QCOMPARE(session.stergeTotArray(), QStringList{path});
}
