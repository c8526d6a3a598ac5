/*
 * Checks SupportReport and the application shell's launch against ScanFixture trees. It compares
 * the written report byte for byte with a stored expected text and checks that launch property
 * lists are either shown or replaced by a short reason. It also covers refused access, which
 * leaves sections out, the encoding of the mail link, and a failed write, which is reported in the
 * mail. Writing is awaited through the written, writeFailed or mailOpened spies for up to 20
 * seconds. gatherNow returns the report's items directly.
 */
#include "TestSupport.h"

#include "app/ApplicationShell.h"
#include "report/SupportReport.h"
#include "platform/AccessGrants.h"
#include "platform/Workspace.h"
#include "realtime/LiveDetection.h"
#include "support/HostilePlist.h"
#include "support/ScanFixture.h"
#include "support/SignedBundle.h"

#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Where the reports of the test program's own home go.
QString reportFile()
{
    // The path is built from Environment::fromProcess rather than the fixture's context, so every
    // test that writes a report checks this one file.
    return Environment::fromProcess().documentsFolder + u"/profile_system_report.txt"_s;
}

// Foo.app, one launch agent with a text, one empty daemon.
void prepare(ScanFixture& fixture)
{
    // The bundle identifier gives Foo.app a line in the applications list. The agent's text holds
    // an ampersand and line breaks, which the expected report file must reproduce as they are.
    fixture.tree.file(u"Applications/Foo.app/Contents/Info.plist"_s,
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                      "<string>com.example.foo</string></dict></plist>");
    fixture.tree.file(u"Users/ana/Library/LaunchAgents/com.agent.plist"_s,
                      "<plist>\n  <string>/Library/Agent & Co</string>\n</plist>\n");
    // Created with no contents.
    fixture.tree.file(u"Library/LaunchDaemons/empty.plist"_s);
}

} // namespace

void TestSupport::reportOfAPreparedSystem()
{
    ScanFixture fixture;
    prepare(fixture);
    SupportReport report(fixture.context());
    // setWriteDelay(0) is called before gather so that the written signal arrives within the wait.
    report.setWriteDelay(0);
    QSignalSpy written(&report, &SupportReport::written);
    report.gather();
    QVERIFY(written.wait(20000));
    QFile file(reportFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QFile expected(QStringLiteral(QUORVEX_TEST_DATA_DIR) + u"/support/report.txt"_s);
    QVERIFY(expected.open(QIODevice::ReadOnly));
    // The whole file must match the stored text, so any change in the report's layout means
    // updating that file.
    QCOMPARE(file.readAll(), expected.readAll());

    // An entry the workspace knows no application for.
    fixture.tree.file(u"Applications/.DS_Store"_s);
    // gatherNow reads the tree again, so the entry added after the first gather is listed.
    QVERIFY(report.gatherNow().contains(u".DS_Store B-ID > NO"_s));
}

void TestSupport::launchFilesAreShownAsTheyAre()
{
    ScanFixture fixture;
    const QString agents = u"Users/ana/Library/LaunchAgents/"_s;
    // Each entry takes one path through the reader: a binary plist, Latin-1 bytes that are not
    // UTF-8, a binary plist nested 30000 deep, a name with a line feed, a file one byte over 16
    // MB, and a FIFO.
    SignedBundle::Options options;
    options.binaryPlist = true;
    fixture.tree.file(agents + u"binary.plist"_s, SignedBundle::infoPlist(options));
    fixture.tree.file(agents + u"latin1.plist"_s, "caf\xe9");
    fixture.tree.file(agents + u"deep.plist"_s, HostilePlist::nestedBinary(30000));
    fixture.tree.file(agents + u"two\nlines.plist"_s, "<plist/>");
    const QString large = fixture.tree.file(agents + u"large.plist"_s);
    QVERIFY(QFile::resize(large, (qint64(16) << 20) + 1));
    // mkfifo returns 0 on success. No writer ever opens the FIFO, and the expected text shows the
    // report gives a reason instead of its content.
    QCOMPARE(::mkfifo(QFile::encodeName(fixture.tree.path(agents + u"pipe.plist"_s)).constData(), 0600), 0);

    SupportReport report(fixture.context());
    const QString text = report.gatherNow().join(u'\n');
    // Finds the block after a name's header and cuts it at the next separator. For pipe.plist the
    // header is "\n*****\n/Users/ana/Library/LaunchAgents/pipe.plist\n\n*****\n\n"; a missing
    // header gives "(not listed)", so a failure shows what was found.
    const auto shown = [&](const QString& name) {
        const QString header = u"\n*****\n"_s + u"/Users/ana/Library/LaunchAgents/"_s + name + u"\n\n*****\n\n"_s;
        const qsizetype at = text.indexOf(header);
        return at < 0 ? u"(not listed)"_s : text.mid(at + header.size()).section(u"\n*****\n"_s, 0, 0);
    };
    // The usual form on macOS, shown as its XML text.
    QVERIFY2(shown(u"binary.plist"_s).contains(u"<key>CFBundleIdentifier</key>"_s), qPrintable(shown(u"binary.plist"_s)));
    QCOMPARE(shown(u"latin1.plist"_s), u"UNREADABLE FILE (not UTF-8 text)"_s);
    QCOMPARE(shown(u"deep.plist"_s), u"UNREADABLE FILE (the property list nests deeper than 256 levels)"_s);
    QCOMPARE(shown(u"large.plist"_s), u"FILE TOO LARGE (over 16 MB)"_s);
    QCOMPARE(shown(u"pipe.plist"_s), u"UNREADABLE FILE (not a regular file)"_s);
    // A line break in a name cannot split the report's lines.
    QCOMPARE(shown(u"two\\x0Alines.plist"_s), u"<plist/>"_s);
}

void TestSupport::refusedAccessLeavesItsSectionsOut()
{
    ScanFixture fixture;
    prepare(fixture);
    // Every access question is refused.
    fixture.prompt->answer = ScriptedAccessPrompt::Answer::Refuse;
    SupportReport report(fixture.context());
    const QStringList items = report.gatherNow();
    // The headers of the two lists only; the folders and launch files not at all.
    QCOMPARE(items, (QStringList{u"\n*****\nApplications Installed\n\n*****\n"_s,
                                 u"\n*****\nApplications Running\n\n*****\n"_s}));
}

void TestSupport::noApplicationsFolderIsNotAskedFor()
{
    // This machine's own system: a home, no /Applications. Only the home is asked for.
    ScanFixture fixture;
    fixture.tree.file(u"Users/ana/Library/LaunchAgents/com.agent.plist"_s, "<plist/>");
    fixture.prompt->answer = ScriptedAccessPrompt::Answer::Refuse;
    SupportReport report(fixture.context());
    const QStringList items = report.gatherNow();
    QVERIFY(!items.isEmpty());
    // Every question the prompt saw must leave Applications out.
    for (const QString& asked : std::as_const(fixture.prompt->asked)) {
        QVERIFY2(!asked.contains(u"Applications"_s), qPrintable(asked));
    }
    // At least one question must have been asked, so an empty list cannot pass the loop above
    // vacuously.
    QVERIFY(!fixture.prompt->asked.isEmpty());
}

void TestSupport::mailAddresses()
{
    // "&" and "=" stay as they are; a blank, a line feed, "?" and anything not ASCII are encoded.
    QCOMPARE(SupportReport::mailUrl(u"A & B = C?"_s, u"line one\nd\u00e9j\u00e0 vu #1"_s),
             QByteArray("mailto:support%40quorvex.example?SUBJECT=A%20&%20B%20=%20C%3F&BODY=line%20one%0Ad%C3%A9j%C3%A0%20vu%20%231"));
}

void TestSupport::launchWithAndWithoutAccess()
{
    ScanFixture fixture;
    prepare(fixture);
    fixture.tree.dir(u"Applications"_s);
    // The file is removed first so the check after the first launch sees only what that launch
    // wrote.
    QFile::remove(reportFile());
    {
        // Without access: no report, no live detection.
        ApplicationShell delegate(ShellOptions{SystemLocations(fixture.tree.root(), fixture.homeDirectory), fixture.defaults, false, fixture.process});
        delegate.supportReport().setWriteDelay(0);
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching();
        // A fixed 300 ms wait: no report is expected, so there is no signal to wait on, and the
        // test only shows that none appears in that time.
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(reportFile()));
        QVERIFY(!delegate.liveDetection().isOn());
    }
    // With it: both.
    QVERIFY(AccessGrants(fixture.context()).grantHomeFolder());
    QVERIFY(AccessGrants(fixture.context()).grantApplications());
    QVERIFY(fixture.defaults->setString(u"accessSandboxAcceptat"_s, u"Permis"_s));
    ApplicationShell delegate(ShellOptions{SystemLocations(fixture.tree.root(), fixture.homeDirectory), fixture.defaults, false, fixture.process});
    delegate.supportReport().setWriteDelay(0);
    QSignalSpy written(&delegate.supportReport(), &SupportReport::written);
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    QVERIFY(written.wait(20000));
    QVERIFY(QFileInfo::exists(reportFile()));
    QVERIFY(delegate.liveDetection().isOn());
}

namespace {

// Records what it is asked to open.
class RecordingWorkspace : public Workspace {
public:
    // Both succeed without recording anything; only openURL keeps its argument, so opened counts
    // the mail links.
    Result selectFile(const QString&, const QString&) override { return Result::success(); }
    Result openTerminal() override { return Result::success(); }
    Result openURL(const QUrl& url) override
    {
        opened.append(url);
        return Result::success();
    }
    QList<QUrl> opened;
};

// Moves the Documents folder aside for as long as it lives.
class DocumentsAside {
public:
    // Renames the folder that SystemLocations::documentsFolder names to ".aside". The destructor
    // deletes whatever was made at the original path in the meantime, then renames the folder
    // back.
    DocumentsAside()
        : folder(SystemLocations::documentsFolder())
    {
        QDir().rename(folder, folder + u".aside"_s);
    }
    ~DocumentsAside()
    {
        QDir(folder).removeRecursively();
        QDir().rename(folder + u".aside"_s, folder);
    }
    DocumentsAside(const DocumentsAside&) = delete;
    DocumentsAside& operator=(const DocumentsAside&) = delete;

private:
    QString folder;
};

} // namespace

void TestSupport::reportFailuresAreSaid()
{
    ScanFixture fixture;
    prepare(fixture);
    QFile::remove(reportFile());
    // One workspace serves both halves, so opened keeps counting; only the first half checks its
    // size.
    RecordingWorkspace workspace;
    {
        // With a Documents folder the e-mail carries the report it wrote.
        SupportReport report(fixture.context());
        QSignalSpy mailed(&report, &SupportReport::mailOpened);
        report.contactWithReport(workspace);
        QVERIFY(mailed.wait(20000));
        // In mailOpened, the first argument carries the mail's text and the second the warning,
        // which is empty when the report was saved.
        QVERIFY(mailed.first().at(1).toString().isEmpty());
        QVERIFY(mailed.first().at(0).toByteArray().contains("com.agent.plist"));
        QVERIFY(QFileInfo::exists(reportFile()));
        QCOMPARE(workspace.opened.size(), 1);
        QFile::remove(reportFile());
    }
    // From here until the test ends there is no Documents folder to write to.
    DocumentsAside aside;
    SupportReport report(fixture.context());
    report.setWriteDelay(0);
    QSignalSpy written(&report, &SupportReport::written);
    QSignalSpy failed(&report, &SupportReport::writeFailed);
    report.gather();
    QVERIFY(failed.wait(20000));
    // A failed write emits writeFailed and never written.
    QCOMPARE(written.size(), 0);

    // The e-mail still carries the report, and says why there is no file.
    QSignalSpy mailed(&report, &SupportReport::mailOpened);
    report.contactWithReport(workspace);
    QVERIFY(mailed.wait(20000));
    const QString warning = mailed.first().at(1).toString();
    // The warning begins with the report's full path, for example "The report could not be saved
    // to " followed by reportFile().
    QVERIFY2(warning.startsWith(u"The report could not be saved to "_s + reportFile()), qPrintable(warning));
    QVERIFY(mailed.first().at(0).toByteArray().contains("com.agent.plist"));
    // Mailing after the failure still produces no written signal.
    QCOMPARE(written.size(), 0);
}
