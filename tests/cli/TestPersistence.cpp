/*
 * Builds a macOS-shaped folder tree full of launch agents, launch daemons, login items and a
 * kernel extension, runs the command line against it with that tree as the root, and checks the
 * JSON or tab-separated lines it prints. PersistenceTree's constructor lays down the shared
 * fixture, and its run() prepends a fixed --root/--home/--allow-access persistence --rules prefix,
 * so each test adds only its own flags. Expected arrays are compared whole, so their order and
 * every default field must match the output exactly. The Ctrl-C test instead starts the built
 * program as a separate process, because it must deliver a real interrupt.
 */
#include "TestPersistence.h"

#include "ScriptedTerminal.h"
#include "cli/CommandLine.h"
#include "support/MacTree.h"
#include "support/ProcessRun.h"
#include "support/SignedBundle.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QtTest>

#include <plist/plist.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Wraps dict content in a complete XML property list; the body must be well-formed key/value
// pairs, which is why the corrupt list is written directly instead.
QByteArray launchList(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

// Re-encodes an XML property list in libplist's binary form, so one fixture can prove that both
// encodings are read; the parse result is not checked, so the XML passed in must be valid.
QByteArray binaryOf(const QByteArray& xml)
{
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &data, &length);
    plist_free(root);
    // QByteArray copies the bytes, which lets the buffer libplist allocated be released on the
    // next line.
    QByteArray bytes(data, qsizetype(length));
    std::free(data);
    return bytes;
}

// A macOS-like system: agents and daemons in XML and binary form, programs signed by the test
// chain, not signed and tampered with, a path that climbs, a link out of the root, a corrupt
// list, a FIFO, a kernel extension.
struct PersistenceTree {
    // Every test starts from this same tree, and the expected lists in
    // everyItemWithItsProgramAndSigner depend on each item created here.
    PersistenceTree()
    {
        // Signed with the default options; the expected program path shows that the bundle's
        // executable is Maker.
        SignedBundle::write(tree.path(u"Applications/Helper.app"_s));
        SignedBundle::Options tampered;
        tampered.executable = u"Updater"_s;
        // Written as a properly signed bundle first and then damaged below, so it stays signed but
        // stops verifying.
        const QString broken = SignedBundle::write(tree.path(u"Library/Application Support/Updater.app"_s), tampered);
        QFile file(broken);
        if (file.open(QIODevice::ReadWrite)) {
            QByteArray bytes = file.readAll();
            // Flips bit 0x40 of the byte two past the last "Test Root CA": 's' (0x73) becomes '3'
            // (0x33). The expected JSON then reads signed true, valid false, no team. If the name
            // were absent, lastIndexOf gives -1 and byte 1 would be flipped instead.
            const qsizetype at = bytes.lastIndexOf("Test Root CA") + 2;
            bytes[at] = char(bytes.at(at) ^ 0x40);
            file.seek(0);
            file.write(bytes);
        }
        // A shell script, not a signed program, and it sits in the folder that run()'s rule names,
        // so its agent comes out unsigned and flagged.
        tree.file(u"Users/ana/Library/Application Support/x/helper"_s, "#!/bin/sh\nexit 0\n");
        // KeepAlive is given as a dict, yet the expected keepAlive is true. The program is the
        // first ProgramArguments entry, and --now is not part of it.
        tree.file(u"Users/ana/Library/LaunchAgents/com.example.signed.plist"_s,
                  launchList("<key>Label</key><string>com.example.signed</string><key>ProgramArguments</key><array>"
                             "<string>/Applications/Helper.app/Contents/MacOS/Maker</string><string>--now</string>"
                             "</array><key>RunAtLoad</key><true/><key>KeepAlive</key><dict><key>SuccessfulExit</key>"
                             "<false/></dict>"));
        // Stored in binary form; its StartInterval of 3600 and its one WatchPaths entry must reach
        // the output unchanged.
        tree.file(u"Users/ana/Library/LaunchAgents/com.example.unsigned.plist"_s,
                  binaryOf(launchList("<key>Label</key><string>com.example.unsigned</string><key>Program</key>"
                                      "<string>/Users/ana/Library/Application Support/x/helper</string>"
                                      "<key>StartInterval</key><integer>3600</integer><key>WatchPaths</key><array>"
                                      "<string>/Users/ana/Downloads</string></array>")));
        tree.file(u"Library/LaunchAgents/com.example.tampered.plist"_s,
                  launchList("<key>Label</key><string>com.example.tampered</string><key>Program</key><string>"
                             "/Library/Application Support/Updater.app/Contents/MacOS/Updater</string>"));
        // The ".." is reported as a problem and the path is never resolved, so nothing outside the
        // root is read.
        tree.file(u"Library/LaunchDaemons/com.example.climb.plist"_s,
                  launchList("<key>Label</key><string>com.example.climb</string><key>Program</key>"
                             "<string>/Library/../../etc/passwd</string>"));
        tree.dir(u"Library/Helpers"_s);
        // This link points outside the tree; its daemon must be reported as a link and not
        // followed.
        QFile::link(u"/etc/passwd"_s, tree.path(u"Library/Helpers/out"_s));
        tree.file(u"Library/LaunchDaemons/com.example.link.plist"_s,
                  launchList("<key>Label</key><string>com.example.link</string><key>Program</key>"
                             "<string>/Library/Helpers/out</string>"));
        // Truncated mid-key, so libplist rejects it; the test checks only the start of the reason.
        tree.file(u"Library/LaunchDaemons/com.example.corrupt.plist"_s, "<plist><dict><key>Label");
        ::mkfifo(QFile::encodeName(tree.path(u"Library/LaunchDaemons/com.example.fifo.plist"_s)).constData(), 0644);
        // Reported with the bundle folder as its file and the CFBundleIdentifier as its label,
        // with no program.
        tree.file(u"Library/Extensions/Example.kext/Contents/Info.plist"_s,
                  launchList("<key>CFBundleIdentifier</key><string>com.example.kext</string>"));
    }
    // Extra arguments go after the rule file, so tests pass the command's own flags here. The exit
    // status is written through status, and the output is returned as raw bytes.
    QByteArray run(const QStringList& arguments, int* status)
    {
        ScriptedTerminal terminal(false);
        // The rules of the scan that flags items: one names the unsigned agent's program folder.
        const QString rules = tree.file(
            u"rules.xml"_s, "<?xml version=\"1.0\"?>\n<db><virus name=\"Adware.Helper\"><item tipul=\"locatia\" "
                            "undeSaCaut=\"home\">Library/Application Support/x</item></virus></db>");
        *status = CommandLine(Environment::fromProcess())
                      .run(QStringList{u"quorvex-cli"_s, u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s,
                                       u"--allow-access"_s, u"persistence"_s, u"--rules"_s, rules} +
                               arguments,
                           terminal);
        // Kept so assertions can print what the command wrote to its error stream.
        errors = terminal.errors;
        return terminal.output;
    }

    MacTree tree;
    QString errors;
};

} // namespace

// Checks the full JSON listing, one object per item with every field present.
void TestPersistence::everyItemWithItsProgramAndSigner()
{
    PersistenceTree system;
    int status = -1;
    const QByteArray json = system.run({u"--json"_s}, &status);
    // An item a rule names: exit 1.
    QVERIFY2(status == 1, qPrintable(system.errors));
    const QString leaf = u"Developer ID Application: Example Maker (AB12CD34EF)"_s;
    // Builds the default object, with every flag false and every string empty, so each expected
    // item only overrides what differs.
    const auto item = [](const QString& kind, const QString& file, const QString& label, const QString& program) {
        return QJsonObject{{u"kind"_s, kind},         {u"file"_s, file},        {u"label"_s, label},
                           {u"program"_s, program},   {u"runAtLoad"_s, false},  {u"keepAlive"_s, false},
                           {u"startInterval"_s, 0},   {u"watchPaths"_s, QJsonArray()}, {u"signed"_s, false},
                           {u"valid"_s, false},       {u"adhoc"_s, false},      {u"team"_s, QString()},
                           {u"signer"_s, QString()},  {u"platform"_s, false},   {u"flagged"_s, false}};
    };
    QJsonObject signedAgent = item(u"launch agent"_s, u"/Users/ana/Library/LaunchAgents/com.example.signed.plist"_s,
                                   u"com.example.signed"_s, u"/Applications/Helper.app/Contents/MacOS/Maker"_s);
    signedAgent[u"runAtLoad"_s] = true;
    signedAgent[u"keepAlive"_s] = true;
    signedAgent[u"signed"_s] = true;
    signedAgent[u"valid"_s] = true;
    signedAgent[u"team"_s] = u"AB12CD34EF"_s;
    signedAgent[u"signer"_s] = leaf;
    QJsonObject unsignedAgent =
        item(u"launch agent"_s, u"/Users/ana/Library/LaunchAgents/com.example.unsigned.plist"_s,
             u"com.example.unsigned"_s, u"/Users/ana/Library/Application Support/x/helper"_s);
    unsignedAgent[u"startInterval"_s] = 3600;
    unsignedAgent[u"watchPaths"_s] = QJsonArray{u"/Users/ana/Downloads"_s};
    unsignedAgent[u"flagged"_s] = true;
    QJsonObject tampered = item(u"launch agent"_s, u"/Library/LaunchAgents/com.example.tampered.plist"_s,
                                u"com.example.tampered"_s,
                                u"/Library/Application Support/Updater.app/Contents/MacOS/Updater"_s);
    tampered[u"signed"_s] = true;
    QJsonObject climb = item(u"launch daemon"_s, u"/Library/LaunchDaemons/com.example.climb.plist"_s,
                             u"com.example.climb"_s, u"/Library/../../etc/passwd"_s);
    climb[u"problem"_s] = u"the program path climbs with \"..\" or \".\": not followed"_s;
    // A list that cannot be parsed keeps its kind and file but has no label or program.
    QJsonObject corrupt = item(u"launch daemon"_s, u"/Library/LaunchDaemons/com.example.corrupt.plist"_s, QString(), QString());
    QJsonObject fifo = item(u"launch daemon"_s, u"/Library/LaunchDaemons/com.example.fifo.plist"_s, QString(), QString());
    fifo[u"problem"_s] = u"not a regular file"_s;
    QJsonObject link = item(u"launch daemon"_s, u"/Library/LaunchDaemons/com.example.link.plist"_s,
                            u"com.example.link"_s, u"/Library/Helpers/out"_s);
    link[u"problem"_s] = u"the program is a symbolic link, not followed"_s;
    const QJsonObject kext = item(u"kernel extension"_s, u"/Library/Extensions/Example.kext"_s, u"com.example.kext"_s, QString());

    // The expected order is the home's LaunchAgents, then /Library/LaunchAgents, then daemons by
    // file name (climb, corrupt, fifo, link), then kernel extensions; the corrupt list lands at
    // index 4.
    QJsonArray said = QJsonDocument::fromJson(json).array();
    // The corrupt list's reason is libplist's own words: only its start is ours.
    QVERIFY(said.size() == 8);
    QJsonObject saidCorrupt = said.at(4).toObject();
    QVERIFY2(saidCorrupt.value(u"problem"_s).toString().startsWith(u"not a property list"_s), json.constData());
    // The tail of libplist's message is removed after its prefix is checked, so the whole array
    // can then be compared exactly.
    saidCorrupt.remove(u"problem"_s);
    said[4] = saidCorrupt;
    QCOMPARE(said, (QJsonArray{signedAgent, unsignedAgent, tampered, climb, corrupt, fifo, link, kext}));
}

// Runs a quick scan instead of the persistence listing, with rules naming the signed bundle, the
// tampered executable and the script, and checks the signer object attached to each detection.
void TestPersistence::detectedProgramsSayWhoSignedThem()
{
    PersistenceTree system;
    const QString rules = system.tree.file(
        u"found.xml"_s, "<?xml version=\"1.0\"?>\n<db><virus name=\"Test.Signed\"><item tipul=\"locatia\">"
                        "/Applications/Helper.app</item></virus><virus name=\"Test.Tampered\"><item tipul=\"locatia\">"
                        "/Library/Application Support/Updater.app/Contents/MacOS/Updater</item></virus>"
                        "<virus name=\"Test.Script\"><item tipul=\"locatia\" undeSaCaut=\"home\">"
                        "Library/Application Support/x/helper</item></virus></db>");
    ScriptedTerminal terminal(false);
    // --no-update keeps the scan from fetching rules, so only found.xml decides what is detected.
    const int status = CommandLine(Environment::fromProcess())
                           .run({u"quorvex-cli"_s, u"--root"_s, system.tree.root(), u"--home"_s, u"/Users/ana"_s,
                                 u"--allow-access"_s, u"scan"_s, u"quick"_s, u"--rules"_s, rules, u"--no-update"_s,
                                 u"--json"_s},
                                terminal);
    QVERIFY2(status == 1, qPrintable(terminal.errors));
    // Keyed by rule name, so a second row with the same name would replace the first; the size
    // check of 3 expects one row per rule.
    QHash<QString, QJsonValue> signers;
    for (const QJsonValue& row : QJsonDocument::fromJson(terminal.output).object().value(u"rows"_s).toArray()) {
        signers.insert(row[u"name"_s].toString(), row[u"signer"_s]);
    }
    QCOMPARE(signers.size(), 3);
    // The rule names the bundle folder, yet the signer is the bundle's signature, as in the
    // persistence listing.
    QCOMPARE(signers.value(u"Test.Signed"_s).toObject(),
             (QJsonObject{{u"signed"_s, true}, {u"valid"_s, true}, {u"team"_s, u"AB12CD34EF"_s},
                          {u"name"_s, u"Developer ID Application: Example Maker (AB12CD34EF)"_s}}));
    // A signature that fails to verify keeps signed true but loses its team, and its name becomes
    // "broken signature".
    QCOMPARE(signers.value(u"Test.Tampered"_s).toObject(),
             (QJsonObject{{u"signed"_s, true}, {u"valid"_s, false}, {u"team"_s, QString()},
                          {u"name"_s, u"broken signature"_s}}));
    // A script is no program: no signer.
    QVERIFY(signers.value(u"Test.Script"_s).isUndefined());
}

// --unsigned-only prints tab-separated lines of label, program, signature and status, and drops
// the signed agent along with the items that have no program (the corrupt list, the FIFO, the
// kernel extension).
void TestPersistence::unsignedOnlyAndLines()
{
    PersistenceTree system;
    int status = -1;
    const QStringList lines = QString::fromUtf8(system.run({u"--unsigned-only"_s}, &status)).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(status, 1);
    QCOMPARE(lines, (QStringList{
                        u"com.example.unsigned\t/Users/ana/Library/Application Support/x/helper\tunsigned\tflagged"_s,
                        u"com.example.tampered\t/Library/Application Support/Updater.app/Contents/MacOS/Updater\tbroken "
                        "signature\tbroken"_s,
                        u"com.example.climb\t/Library/../../etc/passwd\tunsigned\tunreadable (the program path climbs "
                        "with \"..\" or \".\": not followed)"_s,
                        u"com.example.link\t/Library/Helpers/out\tunsigned\tunreadable (the program is a symbolic link, "
                        "not followed)"_s}));
    // The same tree is run a second time. An unknown word after the command prints nothing and
    // exits 2.
    QCOMPARE(system.run({u"now"_s}, &status), QByteArray());
    QCOMPARE(status, 2);
}

void TestPersistence::loginItemsFromTheFileTheSystemKeeps_data()
{
    // The raw file to place, or empty for no file at all.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("link");
    // What is said of the file itself when it cannot be read ("" when its items are).
    QTest::addColumn<QString>("problem");
    // Fixture read from the folder the build passes in as QUORVEX_TEST_DATA_DIR; if it is missing,
    // the data function fails before any row is added.
    QFile fixture(QStringLiteral(QUORVEX_TEST_DATA_DIR) + u"/login-items/backgrounditems.btm"_s);
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray items = fixture.readAll();
    QTest::newRow("items") << items << false << QString();
    QTest::newRow("no file") << QByteArray() << false << QString();
    // The first half of a valid file, so it is cut off mid-structure.
    QTest::newRow("corrupt") << items.first(items.size() / 2) << false << u"the login items cannot be read: not a property list"_s;
    // A valid binary property list, but not a keyed archive: it has no objects.
    QTest::newRow("not an archive") << binaryOf(launchList("<key>Label</key><string>x</string>")) << false
                                    << u"the login items cannot be read: not a keyed archive (it has no objects)"_s;
    QTest::newRow("a link") << items << true << u"a symbolic link, not followed"_s;
}

// Places the login-items file as each row asks, adds the bundle and script that the fixture's
// items open, and keeps only the items of kind "login item" from the listing.
void TestPersistence::loginItemsFromTheFileTheSystemKeeps()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, link);
    QFETCH(QString, problem);
    PersistenceTree system;
    const QString folder = u"Users/ana/Library/Application Support/com.apple.backgroundtaskmanagementagent"_s;
    const QString btm = u"/Users/ana/Library/Application Support/com.apple.backgroundtaskmanagementagent/backgrounditems.btm"_s;
    // The link target is a real copy inside the tree, so only the link itself can cause the
    // reported problem.
    if (link) {
        const QString elsewhere = system.tree.file(u"elsewhere.btm"_s, file);
        system.tree.dir(folder);
        QVERIFY(QFile::link(elsewhere, system.tree.path(folder + u"/backgrounditems.btm"_s)));
    } else if (!file.isEmpty()) {
        system.tree.file(folder + u"/backgrounditems.btm"_s, file);
    }
    SignedBundle::write(system.tree.path(u"Applications/Example Helper.app"_s));
    system.tree.file(u"Users/ana/Library/Application Support/sync/sync"_s, "#!/bin/sh\n");
    int status = -1;
    QJsonArray loginItems;
    for (const QJsonValue& item : QJsonDocument::fromJson(system.run({u"--json"_s}, &status)).array()) {
        if (item[u"kind"_s] == u"login item"_s) {
            loginItems.append(item);
        }
    }
    // For an unreadable file the listing still gives one item, the file itself, whose problem
    // starts with the expected words.
    if (!problem.isEmpty()) {
        QCOMPARE(loginItems.size(), 1);
        QCOMPARE(loginItems.at(0)[u"file"_s].toString(), btm);
        QVERIFY2(loginItems.at(0)[u"problem"_s].toString().startsWith(problem), qPrintable(loginItems.at(0)[u"problem"_s].toString()));
        return;
    }
    // No file means no login items and no error item.
    if (file.isEmpty()) {
        QCOMPARE(loginItems, QJsonArray());
        return;
    }
    // Each item's name, what it opens and that program's signer; a bundle that is not there and a
    // path that climbs are said, never followed.
    const auto item = [](const QString& file, const QString& label, const QString& program) {
        // Login items default to runAtLoad true, and file is what the item opens rather than the
        // list that holds it.
        return QJsonObject{{u"kind"_s, u"login item"_s}, {u"file"_s, file},       {u"label"_s, label},
                           {u"program"_s, program},      {u"runAtLoad"_s, true},  {u"keepAlive"_s, false},
                           {u"startInterval"_s, 0},      {u"watchPaths"_s, QJsonArray()}, {u"signed"_s, false},
                           {u"valid"_s, false},          {u"adhoc"_s, false},     {u"team"_s, QString()},
                           {u"signer"_s, QString()},     {u"platform"_s, false},  {u"flagged"_s, false}};
    };
    QJsonObject helper = item(u"/Applications/Example Helper.app"_s, u"Example Helper"_s,
                              u"/Applications/Example Helper.app/Contents/MacOS/Maker"_s);
    helper[u"signed"_s] = true;
    helper[u"valid"_s] = true;
    helper[u"team"_s] = u"AB12CD34EF"_s;
    helper[u"signer"_s] = u"Developer ID Application: Example Maker (AB12CD34EF)"_s;
    QJsonObject sync = item(u"/Users/ana/Library/Application Support/sync/sync"_s, u"sync"_s,
                            u"/Users/ana/Library/Application Support/sync/sync"_s);
    // The fixture's third item opens a bundle that is not in the tree, so it has a name but no
    // program.
    QJsonObject missing = item(u"/Applications/Old Style.app"_s, u"Old Style"_s, QString());
    QJsonObject climber = item(u"/Applications/../../etc/passwd"_s, u"climber"_s, QString());
    climber[u"problem"_s] = u"the path climbs with \"..\" or \".\": not followed"_s;
    missing[u"problem"_s] = u"what it opens is not there"_s;
    QCOMPARE(loginItems, (QJsonArray{helper, sync, missing, climber}));
}

// A program given as a bare name is looked for in the scanned tree's bin folders, in launchd's
// order.
void TestPersistence::aBareProgramNameIsLookedForAsLaunchdDoes()
{
    // "touch" alone: launchd runs it from /usr/bin:/bin:/usr/sbin:/sbin, so it is read there (in
    // the scanned system) and said so; a name on none of them is said too.
    PersistenceTree system;
    system.tree.file(u"bin/touch"_s, "#!/bin/sh\n");
    system.tree.file(u"Users/ana/Library/LaunchAgents/com.example.touch.plist"_s,
                     launchList("<key>Label</key><string>com.example.touch</string><key>ProgramArguments</key>"
                                "<array><string>touch</string><string>/tmp/x</string></array>"));
    system.tree.file(u"Users/ana/Library/LaunchAgents/com.example.nowhere.plist"_s,
                     launchList("<key>Label</key><string>com.example.nowhere</string><key>Program</key>"
                                "<string>nosuchtool</string>"));
    int status = -1;
    QHash<QString, QJsonObject> byLabel;
    for (const QJsonValue& item : QJsonDocument::fromJson(system.run({u"--json"_s}, &status)).array()) {
        byLabel.insert(item[u"label"_s].toString(), item.toObject());
    }
    const QJsonObject touch = byLabel.value(u"com.example.touch"_s);
    // /usr/bin has no touch in this tree, so /bin/touch is the first match, and it is reported
    // with a note rather than a problem.
    QCOMPARE(touch[u"program"_s].toString(), u"/bin/touch"_s);
    QCOMPARE(touch[u"note"_s].toString(), u"\"touch\" found on launchd's search path"_s);
    QVERIFY(!touch.contains(u"problem"_s));
    // A script has no signature, so it stays unsigned.
    QCOMPARE(touch[u"signed"_s].toBool(), false);
    QCOMPARE(byLabel.value(u"com.example.nowhere"_s)[u"problem"_s].toString(),
             u"the program \"nosuchtool\" is not on launchd's search path (/usr/bin:/bin:/usr/sbin:/sbin)"_s);
}

// Reads a login-items file written by macOS and checks that its one unnamed item takes its label
// from the bundle it opens.
void TestPersistence::loginItemsAsMacOSWritesThem()
{
    // A file macOS wrote (see login-items/macos/README.md): its one item has no name and a
    // bookmark object whose bytes are under "data"; its container's bookmark is the empty
    // reference. One item, named by what it opens, and nothing made up.
    PersistenceTree system;
    QFile real(QStringLiteral(QUORVEX_TEST_DATA_DIR) + u"/login-items/macos/backgrounditems.btm"_s);
    QVERIFY(real.open(QIODevice::ReadOnly));
    system.tree.file(u"Users/ana/Library/Application Support/com.apple.backgroundtaskmanagementagent/backgrounditems.btm"_s,
                     real.readAll());
    // Created at the path the real file points to, so the item resolves to the bundle's Maker
    // executable.
    SignedBundle::write(system.tree.path(u"Applications/iTunes.app/Contents/MacOS/iTunesHelper.app"_s));
    int status = -1;
    QJsonArray loginItems;
    for (const QJsonValue& item : QJsonDocument::fromJson(system.run({u"--json"_s}, &status)).array()) {
        if (item[u"kind"_s] == u"login item"_s) {
            loginItems.append(item);
        }
    }
    QCOMPARE(loginItems.size(), 1);
    const QJsonObject item = loginItems.first().toObject();
    // The label is the bundle's name without ".app", because the item itself has none.
    QCOMPARE(item[u"label"_s].toString(), u"iTunesHelper"_s);
    QCOMPARE(item[u"file"_s].toString(), u"/Applications/iTunes.app/Contents/MacOS/iTunesHelper.app"_s);
    QCOMPARE(item[u"program"_s].toString(), u"/Applications/iTunes.app/Contents/MacOS/iTunesHelper.app/Contents/MacOS/Maker"_s);
    QVERIFY(!item.contains(u"problem"_s));
}

// Fills the tree and the rules so that the flagging step runs long enough to be interrupted while
// it is still working.
void TestPersistence::ctrlCEndsTheListing()
{
    // Ctrl-C while the rules that flag items run: the command ends there with the interrupted
    // status, and lists nothing (a list with nothing flagged would read as all clear).
    PersistenceTree system;
    // 2000 files of 1024 bytes in Downloads, each matching the rules' filename pattern.
    for (int i = 0; i < 2000; ++i) {
        system.tree.file(u"Users/ana/Downloads/f%1"_s.arg(i), QByteArray(1024, 'x'));
    }
    QByteArray body;
    // 5000 rules, each searching every f<number> file in Downloads for MARK, so the whole scan
    // reads those 2000 files 5000 times.
    for (int i = 0; i < 5000; ++i) {
        body += "<virus name=\"T" + QByteArray::number(i) +
                "\"><item tipul=\"signatureInLocatia\" undeSaCaut=\"home\" ceSaCaut=\"MARK\" "
                "filename=\"^f[0-9]+$\">Downloads</item></virus>";
    }
    const QString rules = system.tree.file(u"slow-rules.xml"_s, "<db>" + body + "</db>");
    // A fresh HOME with XDG_CONFIG_HOME removed, so the child process does not see the real user's
    // home or configuration location.
    MacTree home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.root());
    environment.remove(u"XDG_CONFIG_HOME"_s);
    // Ctrl-C once the program answers it (its handler is in place), while the rules run.
    const ProcessRun run = runInterruptedWhen(qEnvironmentVariable("QUORVEX_CLI"),
                                              {u"--root"_s, system.tree.root(), u"--home"_s, u"/Users/ana"_s,
                                               u"--allow-access"_s, u"persistence"_s, u"--rules"_s, rules},
                                              environment, [](const Watched& watched) { return catchesInterrupts(watched.pid); });
    // 130 is 128 plus SIGINT's number 2, the usual status of a program ended by Ctrl-C; stdout
    // must stay empty and stderr must say it stopped.
    QCOMPARE(run.exitCode, 130);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(u"stopped"_s), qPrintable(run.err));
}
