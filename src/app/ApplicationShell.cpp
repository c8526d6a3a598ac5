/*
 * Builds and wires the whole application around one scan session: the constructor creates the
 * shared services, windows and sections, and the connect methods route each sidebar button, menu
 * action and service signal to a handler. Most section choices pass through sectionChosen, which
 * first yields to the access step's lock and then has the scan controller switch views;
 * presentSession mirrors the controller's view onto the window and the sidebar images. The launch
 * hooks run in order: the first checks access and shows the current view, the second installs the
 * database, starts the engine and, once access is done, live detection and the report. The
 * destructor then tears things down in a fixed order.
 */
#include "app/ApplicationShell.h"
#include "app/FirstRunWindow.h"
#include "app/HiddenFilesWindow.h"
#include "app/SettingsWindow.h"
#include "app/SupportWindow.h"
#include "app/UndeletableNotice.h"
#include "app/UpdateInScanWindow.h"
#include "database/DatabaseKeys.h"

#include "app/AccessStep.h"
#include "app/AccessView.h"
#include "app/Alerts.h"
#include "app/AppConfig.h"
#include "app/Buttons.h"
#include "app/DialogAccessPrompt.h"
#include "app/DialogOpenPanel.h"
#include "app/EngineSection.h"
#include "app/HistorySection.h"
#include "app/RemainingThreatsCard.h"
#include "app/PersistenceSection.h"
#include "app/SettingsSection.h"
#include "app/ReviewPrompt.h"
#include "app/ResultsView.h"
#include "app/ScanController.h"
#include "app/MainWindow.h"
#include "app/NamedImages.h"
#include "app/StatusView.h"
#include "app/ScanPresenter.h"
#include "app/UndeletableView.h"
#include "app/ViewContainer.h"
#include "app/LiveAlertWindow.h"
#include "report/SupportReport.h"
#include "cleaner/BrowserCleaner.h"
#include "database/ListDatabase.h"
#include "platform/AutostartEntry.h"
#include "app/UpdateView.h"
#include "platform/DesktopNotifier.h"
#include "app/QuarantineSection.h"
#include "appdata/ScanHistory.h"
#include "realtime/LiveDetection.h"
#include "realtime/PersistenceWatch.h"
#include "app/UpdateSection.h"
#include "database/DatabaseStore.h"
#include "platform/AccessGrants.h"
#include "platform/SystemPasteboard.h"
#include "app/ReviewReminder.h"
#include "platform/LocalEventLog.h"
#include "platform/DesktopWorkspace.h"
#include "app/UndeletableItems.h"
#include "scan/ScanSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

// Objects later in this list take references to ones built before them, e.g. the controller to the
// session and the main window to seven of them; the prompt is a shared pointer handed through
// scanContext to the session, live detection, the cleaner and the report.
ApplicationShell::ApplicationShell(ShellOptions appOptions)
    : options(std::move(appOptions))
    , prompt(std::make_shared<DialogAccessPrompt>())
    , panel(std::make_shared<DialogOpenPanel>())
    , workspace(std::make_unique<DesktopWorkspace>(options.process.terminalProgram))
    , pasteboard(std::make_unique<SystemPasteboard>())
    , scanSession(std::make_unique<ScanSession>(options.scanContext(prompt)))
    , scanController(std::make_unique<ScanController>(*scanSession, options.defaults))
    , undeletableItems(std::make_unique<UndeletableItems>(*scanSession, *scanController, *workspace, *pasteboard))
    , updates(std::make_unique<UpdateSection>(
          DatabaseUpdater::Passwords{DatabaseKeys::ruleDatabase(), DatabaseKeys::lists()},
          DatabaseStore::of(options.process), options.process.updateServer))
    , notifier(std::make_unique<DesktopNotifier>())
    , live(std::make_unique<LiveDetection>(options.scanContext(prompt)))
    , cleaner(std::make_unique<BrowserCleaner>(options.scanContext(prompt)))
    , report(std::make_unique<SupportReport>(options.scanContext(prompt)))
    , quarantine(std::make_unique<QuarantineSection>(options.process.applicationDataFolder, options.defaults))
    , mainWindow(
          std::make_unique<MainWindow>(*scanSession, *scanController, *undeletableItems, *panel, *updates, *cleaner,
                                       *quarantine))
{
    // The settle timing reaches live detection before anything starts it.
    live->setSettleTiming(options.settleTiming);
    // What the desktop's opener could not do after all (xdg-open exits with an error) is said,
    // with what to open by hand.
    workspace->setLateFailure([this](const QString& reason) {
        // The alert goes over whichever window of the application is active, falling back to the
        // main window when none is.
        QWidget* front = QApplication::activeWindow() ? QApplication::activeWindow() : mainWindow.get();
        Alerts::warning(front, u"It could not be opened"_s, reason);
    });
    // The prompt and the panel get the main window for their dialogs; the panel also learns the
    // system root and is given to the session, which opens it.
    prompt->setWindow(mainWindow.get());
    panel->setWindow(mainWindow.get());
    panel->setSystemRoot(options.locations.root());
    scanSession->setOpenPanel(panel);
    mainWindow->setWindowIcon(NamedImages::icon(u"app"_s));
    feedbackPrompt = new ReviewPrompt(*scanController, options.defaults, *workspace, mainWindow.get());
    settings = new SettingsWindow(mainWindow.get());
    firstRun = new FirstRunWindow(mainWindow.get());
    notice = new UndeletableNotice(*undeletableItems, mainWindow.get());
    hiddenFiles = new HiddenFilesWindow(*undeletableItems, mainWindow.get());
    updateInScan = new UpdateInScanWindow(*scanSession, mainWindow.get());
    liveDetected = new LiveAlertWindow(*workspace, mainWindow.get());
    // One reminder, built from the store identifier, is shared with the review prompt.
    reviewReminder = ReviewReminder::withSchedule(AppConfig::storeBundleId());
    feedbackPrompt->setReminder(reviewReminder);
    // The connect methods run only after the windows they use exist; connectServices creates the
    // support window itself before wiring its buttons.
    connectServices();
    connectWindow();
    connectSession();
    connectQuarantine();
    connect(mainWindow->history, &QToolButton::clicked, this, [this] { sectionChosen(u"history"_s); });
    settingsSection = std::make_unique<SettingsSection>(options, *settings, *scanSession);
    access = std::make_unique<AccessStep>(options, *mainWindow, *scanSession, *scanController);
    // Continue on the first start does what applicationDidFinishLaunching does only when access
    // was done already: gather the report and start live detection.
    connect(access.get(), &AccessStep::finished, this, [this] {
        report->gather();
        live->startAtLaunch();
    });
    history = std::make_unique<HistorySection>(options, *mainWindow, *scanSession, *scanController);
    remainingCard = std::make_unique<RemainingThreatsCard>(options, *mainWindow, *scanSession, *scanController);
    // The system-signatures handler in connectWindow reaches engineSection only when clicked, so
    // building it here, after the connections, is enough.
    engineSection = std::make_unique<EngineSection>(options, *scanSession, *mainWindow->statusView, *settings);
    connect(mainWindow->persistence, &QToolButton::clicked, this, [this] { sectionChosen(u"persistence"_s); });
    // The last argument is how the persistence section notifies: through the desktop notifier,
    // whose callback shows a tray warning, or nothing at all when no tray icon exists.
    persistence = std::make_unique<PersistenceSection>(
        options, *mainWindow, *scanSession, *quarantine, *live, *workspace, [this](const QString& title, const QString& text) {
            // The tray's message where no notification service answers.
            notifier->notify(title, QString(), text, [this, title, text] {
                if (tray) {
                    tray->showMessage(title, text, QSystemTrayIcon::Warning);
                }
            });
        });
    if (options.useTray) {
        putInTray();
    }
    // The check is on tray rather than on useTray, so the close guard applies whenever no tray
    // icon is there once putInTray has run.
    if (!tray) {
        mainWindow->setCloseGuard([this] { return mayCloseWindow(); });
    }
}

// The services around the scan: live detection, the browser cleaner, the support report, the
// updates and their alerts.
void ApplicationShell::connectServices()
{
    mainWindow->statusView->bindLive(*live);
    connect(live.get(), &LiveDetection::detected, this, &ApplicationShell::reportLiveDetection);
    // An application that left the folder leaves the alert.
    connect(live.get(), &LiveDetection::presentChanged, this, [this] {
        // Each path the alert window lists is dropped once it is no longer among live detection's
        // present applications.
        for (const QString& path : liveDetected->paths()) {
            if (!live->presentApplications().contains(path)) {
                liveDetected->forget(path);
            }
        }
    });
    // The success flag picks the information or the warning alert; both share one signature, so
    // the conditional yields one function to call.
    connect(cleaner.get(), &BrowserCleaner::alert, this,
            [this](const QString& message, const QString& informative, bool success) {
                (success ? Alerts::information : Alerts::warning)(mainWindow.get(), message, informative, {});
            });
    connect(settings->startAtLogin, &QCheckBox::clicked, this, &ApplicationShell::setStartAtLogin);
    support = new SupportWindow(mainWindow.get());
    connect(support->withReport, &QPushButton::clicked, this, [this] { report->contactWithReport(*workspace); });
    connect(support->noReport, &QPushButton::clicked, this, [this] { report->contactNoReport(*workspace); });
    // The mail content is ignored here; only a non-empty warning about saving the report is shown.
    connect(report.get(), &SupportReport::mailOpened, this, [this](const QByteArray&, const QString& warning) {
        if (!warning.isEmpty()) {
            Alerts::warning(mainWindow.get(), u"The support report was not saved"_s, warning);
        }
    });
    connect(report.get(), &SupportReport::mailFailed, this, [this](const QString& reason) {
        // The alert sits over the support window while it is open, else over the main window; the
        // cast gives both branches the same QWidget pointer type.
        Alerts::warning(support->isVisible() ? static_cast<QWidget*>(support) : mainWindow.get(),
                        u"The e-mail to support was not started"_s,
                        reason + u"\nWrite to %1 from your own mail program."_s.arg(SupportReport::supportAddress()));
    });
    connect(report.get(), &SupportReport::writeFailed, this, [](const QString& reason) {
        qWarning("The support report could not be written: %s", qUtf8Printable(reason));
    });
    connect(mainWindow->supportAction, &QAction::triggered, this, &ApplicationShell::showSupport);
    connect(updates.get(), &UpdateSection::completionAlert, this,
            [this](const QString& message, const QString& informative) {
                Alerts::warning(mainWindow.get(), message, informative);
            });
    // While a download runs the sections stay where they are.
    connect(updates.get(), &UpdateSection::displayChanged, this, [this] {
        // All eight sidebar buttons follow the one flag together: a display with the flag off
        // disables each of them, and the next display with it on enables them again.
        const bool enabled = updates->display().sectionButtonsEnabled;
        for (QToolButton* button : {mainWindow->status, mainWindow->scan, mainWindow->browserClean, mainWindow->update,
                                    mainWindow->quarantine, mainWindow->history, mainWindow->persistence,
                                    mainWindow->settings}) {
            button->setEnabled(enabled);
        }
    });
}

// The sections, the access step, the menus and the settings.
void ApplicationShell::connectWindow()
{
    MainWindow& window = *mainWindow;
    connect(window.status, &QToolButton::clicked, this, [this] { sectionChosen(u"status"_s); });
    connect(window.scan, &QToolButton::clicked, this, [this] { sectionChosen(u"scan"_s); });
    connect(window.browserClean, &QToolButton::clicked, this, [this] { sectionChosen(u"browserClean"_s); });
    connect(window.update, &QToolButton::clicked, this, [this] { sectionChosen(u"update"_s); });
    connect(window.settings, &QToolButton::clicked, this, [this] { sectionChosen(u"settings"_s); });
    connect(window.aboutAction, &QAction::triggered, this, &ApplicationShell::showAbout);
    connect(window.settingsAction, &QAction::triggered, this, [this] { sectionChosen(u"settings"_s); });
    connect(window.privacyAction, &QAction::triggered, this, &ApplicationShell::privacyPolicy);
    connect(window.termsAction, &QAction::triggered, this, &ApplicationShell::termsAgreement);
    connect(window.uninstallAction, &QAction::triggered, this, &ApplicationShell::uninstallInstructions);
    connect(window.mainWindowAction, &QAction::triggered, this, &ApplicationShell::showMainWindow);
    // Queued, so quitting starts only once the menu action's handler has returned to the event
    // loop.
    connect(window.quitAction, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    connect(firstRun->start, &QPushButton::clicked, this, &ApplicationShell::closeFirstRunWindow);
    // The setter's result is dropped, so a failed save shows nothing.
    connect(settings->neverAskReview, &QCheckBox::clicked, this,
            [this](bool on) { (void)options.defaults->setReviewDeclined(on); });
    // On unless turned off; shown only where the system keeps such signatures.
    const bool useSystemSignatures = options.defaults->systemSignatures();
    // The engine, the checkbox and the stored setting all start from this one value.
    scanSession->engine().setSystemSignatures(useSystemSignatures);
    settings->systemSignatures->setChecked(useSystemSignatures);
    // An empty signature folder from the engine hides the checkbox.
    settings->systemSignatures->setVisible(!EngineProcess::systemSignatureFolder().isEmpty());
    // Stopping before the setting changes and starting after it means the restarted engine loads
    // the new set.
    connect(settings->systemSignatures, &QCheckBox::clicked, this, [this](bool on) {
        // Another set is another engine: the one kept loaded follows.
        engineSection->stop();
        scanSession->engine().setSystemSignatures(on);
        (void)options.defaults->setSystemSignatures(on);
        engineSection->start();
    });
}

// Members not reset here, such as the access step, the controller, the workspace, the prompt and
// the panel, are destroyed after this body runs.
ApplicationShell::~ApplicationShell()
{
    // A schedule being set is waited for (the service manager answers within seconds); the
    // persistence items being read are given up.
    settingsSection.reset();
    persistence.reset();
    remainingCard.reset();
    history.reset();
    // The views present the session: they go first, then the session stops its workers, then the
    // engine they used goes (when this window started it).
    mainWindow.reset();
    quarantine.reset();
    report.reset();
    cleaner.reset();
    live.reset();
    updates.reset();
    undeletableItems.reset();
    scanSession.reset();
    engineSection.reset();
}

// Runs before applicationDidFinishLaunching: the access check decides whether the sections are
// locked, then presentSession shows the controller's current view.
void ApplicationShell::applicationWillFinishLaunching()
{
    access->checkAtStartup();
    presentSession();
}

void ApplicationShell::applicationDidFinishLaunching()
{
    Settings& defaults = *options.defaults;
    // The event log is started with the telemetry secret before the first event is tracked below.
    const LocalEventLog events(options.process.applicationDataFolder);
    events.start(AppConfig::telemetrySecret(), {u"MSAnalytics"_s, u"MSCrashes"_s});
    reviewReminder.recordUse(defaults);

    // Only the first start shows the welcome window and stores the welcome flag, so later starts
    // take the else branch; each branch tracks its own event name.
    if (!defaults.welcomed()) {
        firstRun->show();
        firstRun->raise();
        firstRun->activateWindow();
        // The window manager places the main window once it is mapped, after the welcome window
        // was centred on where it was asked to be: centred again over where it is.
        QTimer::singleShot(400, firstRun, [this] {
            const QRect over = mainWindow->frameGeometry();
            firstRun->move(over.center() - firstRun->rect().center());
        });
        events.trackEvent(u"UtilNoi"_s);
        (void)defaults.setWelcomed();
        (void)defaults.synchronize();
    } else {
        events.trackEvent(u"UtilVechi"_s);
    }

    settings->neverAskReview->setChecked(defaults.reviewDeclined());

    // The store is complete before anything reads it; what could not be installed is said.
    const QStringList problems = DatabaseStore::of(options.process).installAtStartup();
    // An empty list clears the notice; two problems "a" and "b" give the text ending "incomplete:
    // a; b".
    mainWindow->statusView->setNotice(
        problems.isEmpty() ? QString() : u"The malware database is incomplete: "_s + problems.join(u"; "_s));
    // The status and the remaining threats are read only after the store was installed above.
    refreshStatus(false);
    remainingCard->refresh();
    // The status opens on its first control, which is "Review Threats" when threats remain.
    if (scanController->view() == ScanController::View::Status) {
        mainWindow->currentView->focusFirstControl();
    }
    engineSection->start();
    // The checkbox mirrors the autostart entry, the only stored state.
    settings->startAtLogin->setChecked(AutostartEntry(QCoreApplication::applicationFilePath(), options.process.configFolder).isLoginItem());
    // When access is not done yet, these two wait for AccessStep::finished, connected in the
    // constructor.
    if (access->done()) {
        live->startAtLaunch();
        report->gather();
    }
    // What an interrupted quarantine left is cleaned up, and old entries go.
    quarantine->startUp();
}

// Returns true only when it brought the main window back itself; with visible windows it does
// nothing and returns false.
bool ApplicationShell::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows) {
        return false;
    }
    showMainWindow();
    return true;
}

// The string names a sidebar button or menu; while the access step locks the sections, every
// choice only shows the access alert. Settings returns early because it opens a separate window,
// while an unknown name changes no view yet still moves focus to the current view's first control.
void ApplicationShell::sectionChosen(const QString& button)
{
    if (access->sectionsLocked()) {
        access->alertNeeded();
        return;
    }
    if (button == u"status"_s) {
        statusAction();
    } else if (button == u"scan"_s) {
        scanAction();
    } else if (button == u"browserClean"_s) {
        cleanBrowserAction();
    } else if (button == u"update"_s) {
        updateAction();
    } else if (button == u"quarantine"_s) {
        quarantineAction();
    } else if (button == u"history"_s) {
        historyAction();
    } else if (button == u"persistence"_s) {
        persistenceAction();
    } else if (button == u"settings"_s) {
        showSettings();
        return;
    }
    // Chosen from the sidebar: the section's first control takes the keyboard, also when the
    // section was in view already.
    mainWindow->currentView->focusFirstControl();
}

void ApplicationShell::statusAction()
{
    // What was removed outside the window since is no longer called a threat.
    remainingCard->refresh();
    scanController->showView(ScanController::View::Status);
    // The review request is asked for after the view switch, so it comes with the status in view.
    scanController->requestReviewIfUnanswered();
}

void ApplicationShell::scanAction()
{
    scanController->showView(ScanController::View::Scan);
    // Opening the scan section also clears the last result message.
    scanController->clearResultMessage();
}

void ApplicationShell::cleanBrowserAction()
{
    scanController->showView(ScanController::View::BrowserClean);
}

void ApplicationShell::updateAction()
{
    scanController->showView(ScanController::View::Update);
}

// The window and the sidebar images change only when the controller's view name differs from the
// last one shown, so repeated calls cost little; the undeletable notice is hidden whenever the
// controller no longer wants it.
void ApplicationShell::presentSession()
{
    const QString view = ScanPresenter::viewName(scanController->view());
    if (view != shownView) {
        shownView = view;
        mainWindow->showView(view);
        setSectionImages(view);
    }
    if (!scanController->undeletableNoticeShown() && notice->isVisible()) {
        notice->hide();
    }
}

// For example, "resultsView" maps to "scan", so the scan button gets "scan_on" and current true
// while the other six get their plain images; an unknown view leaves the section empty and all
// seven plain.
void ApplicationShell::setSectionImages(const QString& view)
{
    // The chosen section's button shows its "_on" image; the results and the undeletable items
    // belong to the scan section.
    QString section;
    if (view == u"statusView"_s) {
        section = u"status"_s;
    } else if (view == u"scanView"_s || view == u"resultsView"_s || view == u"undeletableView"_s) {
        section = u"scan"_s;
    } else if (view == u"browserCleanView"_s) {
        section = u"clean"_s;
    } else if (view == u"updateView"_s) {
        section = u"update"_s;
    } else if (view == u"quarantineView"_s) {
        section = u"quarantine"_s;
    } else if (view == u"historyView"_s) {
        section = u"history"_s;
    } else if (view == u"persistenceView"_s) {
        section = u"persistence"_s;
    }
    const QList<std::pair<QToolButton*, QString>> buttons{{mainWindow->status, u"status"_s},
                                                          {mainWindow->scan, u"scan"_s},
                                                          {mainWindow->browserClean, u"clean"_s},
                                                          {mainWindow->update, u"update"_s},
                                                          {mainWindow->quarantine, u"quarantine"_s},
                                                          {mainWindow->history, u"history"_s},
                                                          {mainWindow->persistence, u"persistence"_s}};
    for (const auto& [button, image] : buttons) {
        const bool current = image == section;
        Buttons::setImage(button, current ? image + u"_on"_s : image);
        button->setProperty("current", current);
        // Re-polishing makes the style sheet read the changed "current" property again; without it
        // the button keeps its old look.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

bool ApplicationShell::sectionsLocked() const
{
    return access->sectionsLocked();
}

void ApplicationShell::historyAction()
{
    scanController->showView(ScanController::View::History);
    // The view is switched first, then its content is read again.
    history->refresh();
}

void ApplicationShell::persistenceAction()
{
    scanController->showView(ScanController::View::Persistence);
    persistence->refresh();
}

void ApplicationShell::showMainWindow()
{
    mainWindow->show();
    // Only the minimized bit is cleared, so a maximized or full-screen state stays, and the window
    // is marked active.
    mainWindow->setWindowState((mainWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    mainWindow->raise();
    mainWindow->activateWindow();
}

void ApplicationShell::showSettings()
{
    settingsSection->show();
    settings->show();
    settings->raise();
    settings->activateWindow();
    // It opens at its first control, wherever focus was when it closed.
    settings->startAtLogin->setFocus(Qt::TabFocusReason);
}

void ApplicationShell::showSupport()
{
    support->show();
    support->raise();
    support->activateWindow();
}

void ApplicationShell::showAbout()
{
    // Not modal: the window goes on while it is open.
    auto* about = new QMessageBox(QMessageBox::Information, u"About Quorvex"_s,
                                  u"Quorvex %1\nFinds and removes malware and adware on macOS systems."_s.arg(
                                      QCoreApplication::applicationVersion()),
                                  QMessageBox::Ok, mainWindow.get());
    // Each About box is a new one deleted on close, so opening it again builds another.
    about->setObjectName(u"aboutWindow"_s);
    about->setIconPixmap(NamedImages::icon(u"app"_s).pixmap(QSize(64, 64)));
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setWindowModality(Qt::NonModal);
    about->show();
}

void ApplicationShell::closeFirstRunWindow()
{
    firstRun->hide();
}

void ApplicationShell::openPage(const QUrl& page)
{
    // A failed Result gives its reason as the alert's text; failures that show only after the
    // opener ran come through setLateFailure instead.
    if (const Result opened = workspace->openURL(page); !opened) {
        Alerts::warning(mainWindow.get(), u"The page was not opened"_s, opened.reason());
    }
}

void ApplicationShell::privacyPolicy()
{
    openPage(AppConfig::webPage(u"/privacy-policy/"_s));
}

void ApplicationShell::termsAgreement()
{
    openPage(AppConfig::webPage(u"/terms/"_s));
}

void ApplicationShell::uninstallInstructions()
{
    openPage(AppConfig::webPage(u"/uninstall/"_s));
}

void ApplicationShell::setStartAtLogin(bool on)
{
    const AutostartEntry items(QCoreApplication::applicationFilePath(), options.process.configFolder);
    // The same entry object answers the login-item check at launch, so the checkbox and the entry
    // stay in step.
    const Result done = on ? items.addToLoginItems() : items.removeFromLoginItems();
    // The checkbox takes the asked-for state before the result is checked; a failed change is
    // reported by the alert.
    settings->startAtLogin->setChecked(on);
    if (!done) {
        Alerts::warning(mainWindow.get(), u"Start at login could not be changed"_s, done.reason());
    }
}
