/*
 * Tests BrowserCleaner against a ScanFixture's temporary system. It checks which paths each
 * browser's removal list names, that cleaning removes exactly those, and the one-browser-per-press
 * order of restore. It also covers running, absent and refused cases, links that lead out of the
 * home, and AutostartEntry's login item. A browser counts as installed when its application folder
 * holds an Info.plist with the expected bundle identifier, which installBrowsers writes. Cleaners
 * built by cleanerFor see no running programs unless a test sets its own source.
 */
#include "TestCleaner.h"

#include "cleaner/BrowserCleaner.h"
#include "platform/AutostartEntry.h"
#include "support/ScanFixture.h"
#include "support/Undeletable.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The three browsers installed in the fixture's /Applications.
void installBrowsers(ScanFixture& fixture, const QStringList& which = {u"Firefox"_s, u"Chrome"_s, u"Safari"_s})
{
    // Maps each name to its bundle identifier; a name not in the map would get an empty
    // identifier.
    const QHash<QString, QString> identifiers{{u"Firefox"_s, u"org.mozilla.firefox"_s},
                                              {u"Chrome"_s, u"com.google.Chrome"_s},
                                              {u"Safari"_s, u"com.apple.Safari"_s}};
    for (const QString& name : which) {
        fixture.tree.file(u"Applications/%1.app/Contents/Info.plist"_s.arg(name),
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" +
                              identifiers.value(name).toUtf8() + "</string></dict></plist>");
    }
}

// The three entries every removal list holds besides the browser's own. They come after the
// profiles for the Firefox list and before the browser's paths for the others.
const QStringList common{u"Library/Preferences/com.apple.internetconfigpriv.plist"_s,
                         u"Library/Preferences/com.apple.internetconfig.plist"_s, u"Library/Internet Plug-ins"_s};

// Strips the home and its slash, so "<home>/Library/Safari/Extensions" becomes
// "Library/Safari/Extensions". Each path is taken to start with the home.
QStringList relative(const QStringList& paths, const QString& home)
{
    QStringList result;
    for (const QString& path : paths) {
        result.append(path.mid(home.size() + 1));
    }
    return result;
}

std::unique_ptr<BrowserCleaner> cleanerFor(ScanFixture& fixture)
{
    auto cleaner = std::make_unique<BrowserCleaner>(fixture.context());
    // An empty running list, so no browser is refused as running.
    cleaner->setRunningSource([] { return QList<RunningApplications::Application>(); });
    return cleaner;
}

} // namespace

void TestCleaner::removalLists_data()
{
    QTest::addColumn<int>("browser");
    QTest::addColumn<bool>("profiles");
    QTest::addColumn<QStringList>("expected");
    const QString profiles = u"Library/Application Support/Firefox/Profiles/"_s;
    // Each profile entry, even the plain file notes.txt, yields an extensions path and a
    // searchplugins path, six in all, listed before the common entries.
    QTest::newRow("Firefox, two profiles and a file")
        << int(BrowserCleaner::Firefox) << true
        << QStringList{profiles + u"a.default/extensions"_s, profiles + u"a.default/searchplugins"_s,
                       profiles + u"b.work/extensions"_s,   profiles + u"b.work/searchplugins"_s,
                       profiles + u"notes.txt/extensions"_s, profiles + u"notes.txt/searchplugins"_s} +
               common;
    QTest::newRow("Firefox without profiles") << int(BrowserCleaner::Firefox) << false << common;
    QTest::newRow("Chrome") << int(BrowserCleaner::Chrome) << false
                            << common + QStringList{u"Library/Application Support/Google/Chrome/Default/Extensions"_s,
                                                    u"Library/Application Support/Google/Chrome/Default/Extension State"_s,
                                                    u"Library/Application Support/Google/Chrome/Default/Extension Rules"_s};
    QTest::newRow("Safari") << int(BrowserCleaner::Safari) << false
                            << common + QStringList{u"Library/Preferences/com.apple.Safari.plist"_s,
                                                    u"Library/Safari/Extensions"_s};
}

void TestCleaner::removalLists()
{
    QFETCH(int, browser);
    QFETCH(bool, profiles);
    QFETCH(QStringList, expected);
    ScanFixture fixture;
    const QString home = fixture.tree.path(u"Users/ana"_s);
    // a.default gets an extension, a search plugin and a bookmarks file; b.work stays empty; and a
    // plain file sits beside them.
    if (profiles) {
        const QString base = u"Users/ana/Library/Application Support/Firefox/Profiles/"_s;
        fixture.tree.file(base + u"a.default/extensions/bad@adware.xpi"_s, "x");
        fixture.tree.file(base + u"a.default/searchplugins/search.xml"_s, "x");
        fixture.tree.file(base + u"a.default/places.sqlite"_s, "bookmarks");
        fixture.tree.dir(base + u"b.work"_s);
        fixture.tree.file(base + u"notes.txt"_s, "x");
    }
    // Every other expected item is made, plists as files and the rest as folders holding a file,
    // so each has something to remove.
    for (const QString& item : expected) {
        if (!item.contains(u"Profiles"_s)) {
            fixture.tree.file(u"Users/ana/"_s + item + (item.endsWith(u".plist"_s) ? QString() : u"/inside"_s), "x");
        }
    }
    // A preference on no list, to show that the clean leaves it alone.
    fixture.tree.file(u"Users/ana/Library/Preferences/com.apple.Terminal.plist"_s, "keep");
    auto cleaner = cleanerFor(fixture);
    const auto which = static_cast<BrowserCleaner::Browser>(browser);
    QStringList listed = relative(cleaner->removalList(which), home);
    // The two parts add up to the whole listing, so this compares its total length with the
    // expected count.
    QCOMPARE(listed.mid(0, profiles ? 6 : 0).size() + listed.mid(profiles ? 6 : 0).size(), expected.size());
    if (profiles) {
        // Profiles come in the listing's order: compare them as a set, then the rest in order.
        QStringList firstSix = listed.mid(0, 6);
        firstSix.sort();
        QStringList expectedSix = expected.mid(0, 6);
        expectedSix.sort();
        QCOMPARE(firstSix, expectedSix);
        QCOMPARE(listed.mid(6), expected.mid(6));
    } else {
        QCOMPARE(listed, expected);
    }

    // cleanStart cleans this browser directly, without the selection and press that restore needs.
    const CleanReport report = cleaner->cleanStart(which);
    QVERIFY(!report.refused);
    QVERIFY(report.failed.isEmpty());
    // Every listed path is gone afterwards.
    for (const QString& item : expected) {
        QVERIFY2(!QFileInfo::exists(home + u'/' + item), qPrintable(item));
    }
    // The bookmarks of the profile and other preferences stay.
    if (profiles) {
        QVERIFY(QFileInfo::exists(home + u"/Library/Application Support/Firefox/Profiles/a.default/places.sqlite"_s));
        QVERIFY(QFileInfo::exists(home + u"/Library/Application Support/Firefox/Profiles/notes.txt"_s));
    }
    QVERIFY(QFileInfo::exists(home + u"/Library/Preferences/com.apple.Terminal.plist"_s));
}

namespace {

// Presses the restore button and waits for the clean, which runs off the main thread, to end.
bool restoreAndWait(BrowserCleaner& cleaner)
{
    // The spy is made before the press, so a cleaned signal that comes quickly is not missed.
    QSignalSpy ended(&cleaner, &BrowserCleaner::cleaned);
    if (!cleaner.restore()) {
        return false;
    }
    // A second press while it runs starts nothing.
    if (cleaner.restore()) {
        return false;
    }
    // Waits up to 20 s for cleaned, then requires the cleaner to report that it is no longer
    // cleaning.
    return ended.wait(20000) && !cleaner.isCleaning();
}

} // namespace

void TestCleaner::onePerPressInItsOrder()
{
    ScanFixture fixture;
    installBrowsers(fixture);
    auto cleaner = cleanerFor(fixture);
    QSignalSpy cleaned(cleaner.get(), &BrowserCleaner::cleaned);
    QSignalSpy alerts(cleaner.get(), &BrowserCleaner::alert);
    // With nothing selected, restore returns false and raises an alert with a title and a text,
    // and no clean starts.
    QVERIFY(!cleaner->restore());
    QCOMPARE(alerts.last().at(0).toString(), u"No browser selected"_s);
    QCOMPARE(alerts.last().at(1).toString(), u"You must select a browser to start cleaning process"_s);
    QCOMPARE(cleaned.size(), 0);

    // Chrome is toggled before Firefox, yet the first two presses report Firefox and the third,
    // after Firefox is toggled off, reports Chrome. A press picks the selected browser by the
    // cleaner's own order, not the order of toggling, and a browser stays selected after its
    // clean.
    cleaner->toggleBrowser(BrowserCleaner::Chrome);
    cleaner->toggleBrowser(BrowserCleaner::Firefox);
    // toggle gives the button's state as title and text; firefoxClean gives the label shown for a
    // selected browser.
    QCOMPARE(cleaner->toggle(BrowserCleaner::Firefox).title, u"on"_s);
    QCOMPARE(cleaner->firefoxClean(), u"clean"_s);
    QVERIFY(restoreAndWait(*cleaner));
    QVERIFY(restoreAndWait(*cleaner));
    cleaner->toggleBrowser(BrowserCleaner::Firefox);
    QVERIFY(restoreAndWait(*cleaner));
    QCOMPARE(cleaned.size(), 3);
    QCOMPARE(cleaned.at(0).at(0).value<CleanReport>().browser, u"Firefox"_s);
    QCOMPARE(cleaned.at(1).at(0).value<CleanReport>().browser, u"Firefox"_s);
    QCOMPARE(cleaned.at(2).at(0).value<CleanReport>().browser, u"Chrome"_s);
    QCOMPARE(alerts.last().at(0).toString(), u"Clean complete"_s);
}

void TestCleaner::runningAndMissingBrowsersAreNotSelected()
{
    ScanFixture fixture;
    installBrowsers(fixture, {u"Chrome"_s, u"Firefox"_s});
    auto cleaner = cleanerFor(fixture);
    // A helper whose name holds the browser's name in other letter case, at an unrelated path, is
    // enough for the browser to count as running.
    cleaner->setRunningSource([] {
        return QList<RunningApplications::Application>{{u"bash"_s, u"/bin/bash"_s},
                                                      {u"Google CHROME Helper"_s, u"/opt/x"_s}};
    });
    QSignalSpy alerts(cleaner.get(), &BrowserCleaner::alert);
    cleaner->toggleBrowser(BrowserCleaner::Chrome);
    // Toggling a running browser raises one alert and leaves it off, with an empty clean label.
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts.first().at(0).toString(), u"Chrome is running"_s);
    QCOMPARE(cleaner->toggle(BrowserCleaner::Chrome).title, u"off"_s);
    QVERIFY(cleaner->chromeClean().isEmpty());
    // Firefox is not running, Safari is not installed.
    cleaner->toggleBrowser(BrowserCleaner::Firefox);
    QCOMPARE(cleaner->toggle(BrowserCleaner::Firefox).title, u"on"_s);
    cleaner->toggleBrowser(BrowserCleaner::Safari);
    QCOMPARE(cleaner->toggle(BrowserCleaner::Safari).text, u"not installed"_s);
    QVERIFY(!cleaner->toggle(BrowserCleaner::Safari).enabled);
    QVERIFY(cleaner->safariClean().isEmpty());
    // Under another system root, this machine's programs are not the scanned system's.
    QVERIFY(RunningApplications::runningApplications(fixture.context().locations).isEmpty());
    // The default locations are this machine's, where at least the test program itself is running.
    QVERIFY(!RunningApplications::runningApplications(SystemLocations()).isEmpty());
}

void TestCleaner::anHonestReport()
{
    ScanFixture fixture;
    installBrowsers(fixture, {u"Safari"_s});
    const QString extension = fixture.tree.file(u"Users/ana/Library/Safari/Extensions/bad.safariextz"_s, "x");
    const QString preferences = fixture.tree.file(u"Users/ana/Library/Preferences/com.apple.Safari.plist"_s, "x");
    auto cleaner = cleanerFor(fixture);
    cleaner->toggleBrowser(BrowserCleaner::Safari);
    QSignalSpy alerts(cleaner.get(), &BrowserCleaner::alert);

    // Refused: nothing removed, and it is said.
    fixture.prompt->answer = ScriptedAccessPrompt::Answer::Refuse;
    // The scripted prompt refuses access, so the clean removes nothing and says so.
    QVERIFY(restoreAndWait(*cleaner));
    QCOMPARE(alerts.last().at(0).toString(), u"Nothing was cleaned"_s);
    QVERIFY(QFileInfo::exists(extension) && QFileInfo::exists(preferences));

    // An item that cannot be removed: named, never "without any errors".
    fixture.prompt->answer = ScriptedAccessPrompt::Answer::AllowRequested;
    // While stuck lives, the preferences file cannot be removed; isSet confirms that this took
    // effect.
    const Undeletable stuck(preferences);
    QVERIFY(stuck.isSet());
    QVERIFY(restoreAndWait(*cleaner));
    QCOMPARE(alerts.last().at(0).toString(), u"Clean incomplete"_s);
    // The incomplete alert's text names the path that stayed, while the extension beside it was
    // removed.
    QVERIFY(alerts.last().at(1).toString().contains(preferences));
    QVERIFY(!QFileInfo::exists(extension));
}

void TestCleaner::linksOutOfTheHomeAreNotFollowed()
{
    ScanFixture fixture;
    installBrowsers(fixture, {u"Safari"_s});
    // Two files in the scanned system's own /Library, outside the home, which must both remain.
    const QString outside = fixture.tree.file(u"Library/Safari/Extensions/system.safariextz"_s, "keep");
    const QString plugins = fixture.tree.file(u"Library/Internet Plug-ins/Flash.plugin"_s, "keep");
    fixture.tree.dir(u"Users/ana/Library"_s);
    // The home's Safari folder leads to the system's, and its plug-ins folder is a link there.
    QVERIFY(QFile::link(u"/Library/Safari"_s, fixture.tree.path(u"Users/ana/Library/Safari"_s)));
    // The Safari link is absolute, written as the scanned system would see it; the plug-ins link
    // points at the tree's own folder.
    QVERIFY(QFile::link(fixture.tree.path(u"Library/Internet Plug-ins"_s),
                        fixture.tree.path(u"Users/ana/Library/Internet Plug-ins"_s)));
    auto cleaner = cleanerFor(fixture);
    const CleanReport report = cleaner->cleanStart(BrowserCleaner::Safari);
    QVERIFY(QFileInfo::exists(outside));
    QVERIFY(QFileInfo::exists(plugins));
    // The link itself, inside the home, went; the extensions behind the other were not touched.
    QVERIFY(!QFileInfo(fixture.tree.path(u"Users/ana/Library/Internet Plug-ins"_s)).isSymLink());
    // The Extensions path reached through the Safari link is reported as failed, not cleaned.
    QVERIFY(report.failed.contains(fixture.tree.path(u"Users/ana/Library/Safari/Extensions"_s)));
}

void TestCleaner::loginItemRoundTrip()
{
    QTemporaryDir config;
    // The program path holds a blank and double quotes, which exercises the quoting of the Exec
    // line.
    const AutostartEntry items(u"/opt/Quorvex \"beta\"/bin/quorvex"_s, config.path());
    QCOMPARE(items.entryPath(), config.path() + u"/autostart/quorvex.desktop"_s);
    QVERIFY(!items.isLoginItem());
    // Removing an entry that does not exist succeeds.
    QVERIFY(items.removeFromLoginItems());
    QVERIFY(items.addToLoginItems());
    QVERIFY(items.isLoginItem());
    QFile entry(items.entryPath());
    // The Exec line holds the path in double quotes, with each inner quote written as two
    // backslashes and a quote.
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // Quoted, then every backslash doubled, as the desktop-entry rules read it back.
    QVERIFY(entry.readAll().contains("Exec=\"/opt/Quorvex \\\\\"beta\\\\\"/bin/quorvex\"\n"));
    entry.close();
    QVERIFY(items.removeFromLoginItems());
    QVERIFY(!QFileInfo::exists(items.entryPath()));

    // Another program's entry of the same name is not ours: not on, and not removed.
    QDir().mkpath(config.path() + u"/autostart"_s);
    // A foreign entry at the same path, with another program's Exec line.
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
    entry.close();
    QVERIFY(!items.isLoginItem());
    // Remove reports success but leaves the foreign file in place.
    QVERIFY(items.removeFromLoginItems());
    QVERIFY(QFileInfo::exists(items.entryPath()));
}
