// Draws the main window in each state it has, and each secondary window once, from a prepared
// temporary home, into PNG files named after the state (OUTDIR/STATE SUFFIX.png) for review:
// quorvex-screenshots OUTDIR [SUFFIX]. Run it on a display (scripts/screenshots.sh starts Xvfb);
// HOME should be a temporary folder, as the store lives in Documents.
#include "app/ApplicationShell.h"
#include "realtime/LiveDetection.h"
#include "app/CleanBrowserView.h"
#include "app/StatusView.h"
#include "app/FirstRunWindow.h"
#include "app/HiddenFilesWindow.h"
#include "app/HistoryView.h"
#include "app/PersistenceView.h"
#include "app/LiveAlertWindow.h"
#include "app/MainWindow.h"
#include "app/QuarantineView.h"
#include "app/ResultsView.h"
#include "app/ReviewPrompt.h"
#include "app/ScanView.h"
#include "app/SettingsWindow.h"
#include "app/SupportWindow.h"
#include "app/UndeletableNotice.h"
#include "app/UndeletableView.h"
#include "app/UpdateInScanWindow.h"
#include "app/ViewContainer.h"
#include "platform/AccessGrants.h"
#include "appdata/AllowList.h"
#include "app/QuarantineSection.h"
#include "appdata/ScanHistory.h"
#include "scan/ScanSession.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <QTimeEdit>
#include <QMessageBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Grants every folder asked for: the prepared home is the tool's own.
class AllowEverything : public AccessPrompt {
public:
    std::optional<QString> askForAccess(const QString& requested, const QString&,
                                        const AncestorFolderFilter&,
                                        const AccessPromptTexts&) override
    {
        return requested;
    }
};

// The target chosen for the engine scan.
class FixedPanel : public OpenPanel {
public:
    explicit FixedPanel(QString path)
        : path(std::move(path))
    {}
    std::optional<QString> chooseFolder(const QStringList&, const QString&) override { return path; }
    std::optional<QString> chooseItem(const QString&) override { return path; }

private:
    QString path;
};

void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
    }
}

void settle(int milliseconds = 150)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 400 && !condition(); ++i) {
        settle(25);
    }
    return condition();
}

// Saves widgets as OUTDIR/NAME SUFFIX.png once the event loop has drawn them.
class Camera {
public:
    Camera(QString out, QString suffix)
        : out(std::move(out))
        , suffix(std::move(suffix))
    {}

    void shoot(QWidget& widget, const QString& name) const
    {
        settle();
        shootNow(widget, name);
    }

    // Drawn as it is this moment: a scan that is still running.
    void shootNow(QWidget& widget, const QString& name) const
    {
        const QString file = out + u'/' + name + suffix + u".png"_s;
        if (!widget.grab().save(file)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        }
    }

private:
    QString out;
    QString suffix;
};

// The prepared system: three threats in the home, one of them in a folder that refuses its
// removal, and the rules that find them.
struct PreparedHome {
    QString root;
    QString home;
    QString stuck;
    QString rules;
};

PreparedHome prepareHome(const QString& work)
{
    PreparedHome prepared;
    prepared.root = work + u"/root"_s;
    prepared.home = prepared.root + u"/Users/ana"_s;
    const QString& home = prepared.home;
    const auto agent = [](const char* label, const char* program) -> QByteArray {
        return QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>") + label +
               "</string><key>ProgramArguments</key><array><string>" + program +
               "</string></array><key>RunAtLoad</key><true/></dict></plist>";
    };
    write(home + u"/Library/LaunchAgents/com.pcv.hlpramc.plist"_s,
          agent("com.pcv.hlpramc", "/Users/ana/Library/Application Support/hlpramc/hlpramc"));
    write(home + u"/Library/Application Support/hlpramc/hlpramc"_s, "#!/bin/sh\n");
    write(home + u"/Library/LaunchAgents/com.apple.keep.plist"_s, agent("com.apple.keep", "/usr/libexec/keep"));
    write(prepared.root + u"/Library/LaunchDaemons/com.example.updater.plist"_s,
          agent("com.example.updater", "/Library/PrivilegedHelperTools/com.example.updater"));
    write(prepared.root + u"/Library/PrivilegedHelperTools/com.example.updater"_s, "#!/bin/sh\n");
    // The account's login items, as the system keeps them.
    QDir().mkpath(home + u"/Library/Application Support/com.apple.backgroundtaskmanagementagent"_s);
    QFile::copy(QStringLiteral(QUORVEX_LOGIN_ITEMS_FIXTURE),
                home + u"/Library/Application Support/com.apple.backgroundtaskmanagementagent/backgrounditems.btm"_s);
    write(home + u"/Library/Application Support/sync/sync"_s, "#!/bin/sh\n");
    write(home + u"/Downloads/eicar.com"_s, "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
    prepared.stuck = home + u"/Library/Application Support/Updater/.helper"_s;
    write(prepared.stuck, "x");
    QDir().mkpath(prepared.root + u"/Applications"_s);
    write(prepared.root + u"/Applications/Firefox.app/Contents/Info.plist"_s,
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
          "<string>org.mozilla.firefox</string></dict></plist>");
    write(home + u"/Library/Application Support/Firefox/Profiles/x1.default/extensions/helper@ads.xpi"_s, "x");
    prepared.rules = work + u"/rules.xml"_s;
    write(prepared.rules, R"(<?xml version="1.0"?><db>
<virus name="Adware.Pirrit"><item tipul="locatia" undeSaCaut="home">Library/LaunchAgents/com.pcv.hlpramc.plist</item></virus>
<virus name="EICAR-Test-File"><item tipul="locatia" undeSaCaut="home" ceSaCaut="EICAR-STANDARD-ANTIVIRUS-TEST-FILE">Downloads</item></virus>
<ads_adware name="Adware.Updater"><item tipul="locatia" undeSaCaut="home">Library/Application Support/Updater/.helper</item></ads_adware>
</db>)");
    return prepared;
}

// The visible top-level window of that name, if any.
QWidget* visibleWindow(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// The visible alert: drawn, then closed with its first button.
void shootAlert(const Camera& camera, const QString& state)
{
    waitFor([] { return visibleWindow(u"alert"_s) != nullptr; });
    if (auto* alert = qobject_cast<QMessageBox*>(visibleWindow(u"alert"_s))) {
        camera.shoot(*alert, state);
        alert->buttons().first()->click();
        settle();
    }
}

// The sections and the small windows of the menu.
void shootSections(const Camera& camera, ApplicationShell& delegate)
{
    MainWindow& window = delegate.window();
    // The engine kept loaded, once it answers (up to ten seconds).
    waitFor([&window] {
        const auto* engine = window.statusView->findChild<QLabel*>(u"engineState"_s);
        return engine == nullptr || !engine->text().startsWith(u"Engine loading"_s);
    });
    camera.shoot(window, u"status"_s);
    delegate.cleanBrowserAction();
    camera.shoot(window, u"browser-clean"_s);
    // Firefox chosen: what its clean removes is listed before anything goes.
    window.browserCleanView->firefoxButton->click();
    window.browserCleanView->restore->click();
    if (QWidget* question = visibleWindow(u"cleanConfirmation"_s)) {
        camera.shoot(*question, u"browser-clean-confirmation"_s);
        question->close();
    }
    window.browserCleanView->firefoxButton->click();
    delegate.updateAction();
    camera.shoot(window, u"update"_s);
    delegate.showSettings();
    camera.shoot(delegate.settingsWindow(), u"settings"_s);
    delegate.settingsWindow().hide();
    delegate.showSupport();
    camera.shoot(delegate.supportWindow(), u"support"_s);
    delegate.supportWindow().hide();
    delegate.showAbout();
    if (QWidget* about = visibleWindow(u"aboutWindow"_s)) {
        camera.shoot(*about, u"about"_s);
        about->close();
    }
}

// A quick scan and an engine scan caught while they run, then the results of a quick scan.
void shootScans(const Camera& camera, ApplicationShell& delegate, const QString& work, const QString& home)
{
    MainWindow& window = delegate.window();
    // The engine over a folder of a few thousand files, caught while it reads them.
    const QString many = work + u"/many"_s;
    for (int i = 0; i < 12000; ++i) {
        write(many + u"/%1/file%2.bin"_s.arg(i % 40).arg(i), QByteArray(4096, char('a' + i % 26)));
    }
    delegate.session().engine().setSystemSignatures(false);
    delegate.session().setOpenPanel(std::make_shared<FixedPanel>(many));
    delegate.scanAction();
    delegate.session().startFolderScan();
    waitFor([&] { return delegate.session().engine().processedLines() > 300 || !delegate.session().isScanning(); });
    settle(1100);
    if (delegate.session().isScanning()) {
        camera.shootNow(window, u"scan-in-progress"_s);
    } else {
        std::fprintf(stderr, "quorvex-screenshots: the engine scan ended before it was drawn\n");
    }
    delegate.session().stopScan();
    camera.shoot(window, u"scan-stopped"_s);
    // A folder with a file larger than the engine reads: nothing found, and not clean.
    const QString large = work + u"/large"_s;
    write(large + u"/video.bin"_s, QByteArray(qsizetype(2) << 20, 'v'));
    write(large + u"/notes.bin"_s, QByteArray(64, 'n'));
    // And pictures the engine leaves out by their type: said beside the result.
    write(large + u"/holiday.jpg"_s, QByteArray(64, 'j'));
    write(large + u"/beach.png"_s, QByteArray(64, 'p'));
    delegate.session().setOpenPanel(std::make_shared<FixedPanel>(large));
    delegate.scanAction();
    delegate.session().startFolderScan();
    waitFor([&] { return !delegate.session().isScanning(); });
    camera.shoot(window, u"scan-incomplete"_s);
    delegate.session().setOpenPanel(std::make_shared<FixedPanel>(home));
    delegate.scanAction();
    window.scanView->quickScanButton->click();
    waitFor([&] { return window.currentView->view() == window.resultsView; });
    camera.shoot(window, u"results"_s);
}

// One of the three quarantined: the alert says two remain, and the status section keeps them in view.
void shootRemaining(const Camera& camera, ApplicationShell& delegate)
{
    MainWindow& window = delegate.window();
    QTableView& table = *window.resultsView->customTable;
    delegate.session().results().tableRowClicked(0);
    table.setFocus();
    camera.shoot(window, u"results-one-selected"_s);
    window.resultsView->deleteButton->click();
    shootAlert(camera, u"removal-some-remain"_s);
    delegate.statusAction();
    camera.shoot(window, u"remaining-threats"_s);
    // At its smallest and at a large size, with the most it shows: the results.
    window.statusView->reviewThreats->click();
    const QSize size = window.size();
    window.resize(window.minimumSize());
    camera.shoot(window, u"results-minimum-size"_s);
    window.resize(1440, 900);
    camera.shoot(window, u"results-large-size"_s);
    window.resize(size);
    settle();
}

// Remove-all with one item that cannot be removed: its folder (the item's own) immutable as root,
// else read-only. The item itself is left as the scan found it: changed, it would be left alone for
// that reason instead.
void shootUndeletable(const Camera& camera, ApplicationShell& delegate, const QString& stuck)
{
    MainWindow& window = delegate.window();
    const bool asRoot = ::geteuid() == 0;
    const QString stuckFolder = QFileInfo(stuck).path();
    if (asRoot) {
        QProcess::execute(u"chattr"_s, {u"+i"_s, stuckFolder});
    } else {
        ::chmod(QFile::encodeName(stuckFolder).constData(), 0555);
    }
    window.resultsView->deleteButton->click();
    waitFor([&] { return delegate.undeletableNotice().isVisible(); });
    camera.shoot(delegate.undeletableNotice(), u"undeletable-notice"_s);
    delegate.undeletableNotice().showItems->click();
    waitFor([&] { return window.undeletableView->table->model()->rowCount() > 0; });
    window.undeletableView->table->selectRow(0);
    camera.shoot(window, u"undeletable-selected"_s);
    if (asRoot) {
        QProcess::execute(u"chattr"_s, {u"-i"_s, stuckFolder});
    } else {
        ::chmod(QFile::encodeName(stuckFolder).constData(), 0755);
    }
}

// What the removal kept, an entry of the allow-list in the settings, and the live alert.
void shootQuarantine(const Camera& camera, ApplicationShell& delegate, const PreparedHome& prepared,
                     const QString& dataFolder)
{
    MainWindow& window = delegate.window();
    delegate.quarantineAction();
    waitFor([&] { return window.quarantineView->table->model()->rowCount() > 0; });
    window.quarantineView->table->selectRow(0);
    camera.shoot(window, u"quarantine"_s);
    // Deleting an item for good is asked first.
    window.quarantineView->deletePermanently->click();
    waitFor([] { return visibleWindow(u"confirmDelete"_s) != nullptr; });
    if (auto* question = qobject_cast<QMessageBox*>(visibleWindow(u"confirmDelete"_s))) {
        camera.shoot(*question, u"quarantine-confirmation"_s);
        question->reject();
        settle();
    }

    QString problem;
    if (!AllowList(dataFolder).add(ScannedTree(prepared.root), prepared.home + u"/Library/LaunchAgents/com.apple.keep.plist"_s,
                                   u"Adware.Example"_s, &problem)) {
        std::fprintf(stderr, "the allow-list could not be written: %s\n", qPrintable(problem));
    }
    delegate.showSettings();
    camera.shoot(delegate.settingsWindow(), u"settings-allow-list"_s);
    delegate.settingsWindow().hide();

    // A listed application in the Applications folder: the alert, and a status that is not green.
    QDir().mkpath(prepared.root + u"/Applications/Suspicious.app/Contents"_s);
    delegate.liveDetection().reportListed({u"/Applications/Suspicious.app"_s});
    waitFor([&] { return delegate.liveDetectedWindow().isVisible(); });
    camera.shoot(delegate.liveDetectedWindow(), u"live-alert"_s);
    delegate.liveDetectedWindow().hide();
    delegate.statusAction();
    camera.shoot(window, u"status-listed-application"_s);
    QDir(prepared.root + u"/Applications/Suspicious.app"_s).removeRecursively();
    delegate.liveDetection().reportListed({u"/Applications/Suspicious.app"_s});
}

// Three weeks of earlier scans, so the chart has a shape: one a day, some finding something.
void prepareHistory(const QString& dataFolder, const QString& root)
{
    ScanHistory history(dataFolder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int found[] = {0, 0, 1, 0, 0, 0, 2, 0, 0, 3, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    for (int day = 0; day < 21; ++day) {
        HistoryScan scan;
        scan.kind = day % 7 == 3 ? u"full"_s : u"quick"_s;
        scan.target = scan.kind == u"full"_s ? root + u"/Users/ana"_s : u"/"_s;
        scan.root = root;
        scan.started = now.addDays(day - 22).addSecs(9 * 3600);
        scan.ended = scan.started.addSecs(scan.kind == u"full"_s ? 900 : 40);
        scan.ran = scan.kind == u"full"_s ? u"rules+engine"_s : u"rules"_s;
        scan.complete = true;
        scan.scheduled = scan.kind == u"full"_s;
        for (int i = 0; i < found[day]; ++i) {
            scan.detections.append({root + u"/Users/ana/Library/LaunchAgents/com.example.agent%1.plist"_s.arg(i),
                                    u"Adware.Example"_s, u"quarantined"_s, false, {}, {}});
        }
        scan.result = found[day] == 0 ? u"Your Mac is clean"_s
                                      : u"We have detected: %1 viruses hidden into your Mac"_s.arg(found[day]);
        scan.exitStatus = found[day] == 0 ? 0 : 1;
        QString problem;
        if (!history.record(scan, &problem)) {
            std::fprintf(stderr, "the history could not be prepared: %s\n", qPrintable(problem));
            return;
        }
    }
}

// The Persistence section, its first item chosen.
void shootPersistence(const Camera& camera, ApplicationShell& delegate, const QString& root)
{
    MainWindow& window = delegate.window();
    delegate.persistenceAction();
    waitFor([&] { return window.persistenceView->table->rowCount() > 0; });
    window.persistenceView->table->selectRow(0);
    camera.shoot(window, u"persistence"_s);

    // A new agent while real-time protection is on: its alert.
    const QString staged = root + u"/Users/ana/agent.tmp"_s;
    write(staged, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>com.example.helper"
                  "</string><key>Program</key><string>/Users/ana/Library/Application Support/x/helper</string>"
                  "<key>RunAtLoad</key><true/></dict></plist>");
    write(root + u"/Users/ana/Library/Application Support/x/helper"_s, "#!/bin/sh\n");
    QFile::rename(staged, root + u"/Users/ana/Library/LaunchAgents/com.example.helper.plist"_s);
    if (waitFor([] { return visibleWindow(u"persistenceAlert"_s) != nullptr; })) {
        camera.shoot(*visibleWindow(u"persistenceAlert"_s), u"persistence-alert"_s);
        visibleWindow(u"persistenceAlert"_s)->hide();
    } else {
        std::fprintf(stderr, "quorvex-screenshots: the new agent's alert did not come\n");
    }
}

// The History section over three weeks of scans and this run's own, the newest chosen; the
// settings with a weekly scan scheduled.
void shootHistory(const Camera& camera, ApplicationShell& delegate)
{
    MainWindow& window = delegate.window();
    delegate.historyAction();
    waitFor([&] { return window.historyView->scans->rowCount() > 0; });
    window.historyView->scans->selectRow(0);
    camera.shoot(window, u"history"_s);

    delegate.showSettings();
    SettingsWindow& settings = delegate.settingsWindow();
    settings.scheduleKind->setCurrentIndex(1);
    settings.scheduleFrequency->setCurrentIndex(1);
    settings.scheduleTime->setTime(QTime(9, 0));
    settings.applySchedule->click();
    waitFor([&] { return settings.scheduleState->text().startsWith(u"Scheduled"_s); });
    camera.shoot(settings, u"settings-schedule"_s);
    settings.hide();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication::setOrganizationName(u"Quorvex"_s);
    QApplication::setApplicationName(u"Quorvex"_s);
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: quorvex-screenshots OUTDIR [SUFFIX]\n");
        return 2;
    }
    const QString out = arguments.at(1);
    QDir().mkpath(out);
    const Camera camera(out, arguments.value(2));
    // Never left hanging: a dialog nobody answers ends the run.
    QTimer::singleShot(120000, &app, [] {
        std::fprintf(stderr, "quorvex-screenshots: gave up after two minutes\n");
        std::_Exit(1);
    });

    QTemporaryDir work;
    const PreparedHome prepared = prepareHome(work.path());
    auto defaults = std::make_shared<Settings>(work.path() + u"/defaults.ini"_s);
    const SystemLocations locations(prepared.root, u"/Users/ana"_s);
    // The quarantine and the allow-list of this run only: every run draws the same states.
    Environment environment = Environment::fromProcess();
    environment.applicationDataFolder = work.path() + u"/data"_s;
    // The schedule of this run only, running the quorvex-cli built beside this tool.
    environment.configFolder = work.path() + u"/config"_s;
    environment.runtimeFolder = work.path() + u"/runtime"_s;
    environment.commandLineProgram =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../../src/cli/quorvex-cli"_s);
    prepareHistory(environment.applicationDataFolder, prepared.root);
    const auto started = [&] {
        auto delegate = std::make_unique<ApplicationShell>(ShellOptions{locations, defaults, false, environment});
        delegate->session().setPreScanCheckEnabled(false);
        delegate->session().setRulesDocument(prepared.rules);
        delegate->applicationWillFinishLaunching();
        delegate->window().show();
        delegate->applicationDidFinishLaunching();
        return delegate;
    };

    {
        // The first start: the welcome window over the access view.
        auto delegate = started();
        camera.shoot(delegate->firstRunWindow(), u"first-run"_s);
        delegate->closeFirstRunWindow();
        camera.shoot(delegate->window(), u"access"_s);
    }
    const AccessGrants grants(ScanContext{locations, defaults, std::make_shared<AllowEverything>()});
    if (!AccessGrants(grants).grantHomeFolder() || !AccessGrants(grants).grantApplications()) {
        std::fprintf(stderr, "the prepared home could not be granted\n");
        return 1;
    }
    (void)defaults->setString(u"accessSandboxAcceptat"_s, u"Permis"_s);
    auto delegate = started();
    shootSections(camera, *delegate);
    shootScans(camera, *delegate, work.path(), prepared.home);
    shootRemaining(camera, *delegate);
    // Started again: the threats that remain are still said, and the results hold them.
    delegate.reset();
    delegate = started();
    delegate->statusAction();
    camera.shoot(delegate->window(), u"remaining-after-restart"_s);
    delegate->window().statusView->reviewThreats->click();
    camera.shoot(delegate->window(), u"results-after-restart"_s);
    shootUndeletable(camera, *delegate, prepared.stuck);
    shootQuarantine(camera, *delegate, prepared, environment.applicationDataFolder);
    shootHistory(camera, *delegate);
    shootPersistence(camera, *delegate, prepared.root);
    std::printf("%s\n", qPrintable(out));
    return 0;
}
