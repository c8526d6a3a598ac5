#pragma once

#include "app/ShellOptions.h"
#include "platform/AccessGrants.h"
#include "platform/Notifier.h"
#include "app/ReviewReminder.h"


#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class DialogAccessPrompt;
class DialogOpenPanel;
class ReviewPrompt;
class FirstRunWindow;
class HiddenFilesWindow;
class MainWindow;
class UndeletableItems;
class QSystemTrayIcon;
class ScanSession;
class ScanController;
class SettingsWindow;
class SystemPasteboard;
class UndeletableNotice;
class Workspace;
class UpdateSection;
class LiveDetection;
class LiveAlertWindow;
class Notifier;
class BrowserCleaner;
class SupportReport;
class SupportWindow;
class UpdateInScanWindow;
class QuarantineSection;

// The application shell: the start-up sequence, the main window and its sections, the access
// step, the window and menu actions, the tray. Main thread only.
class ApplicationShell : public QObject {
    Q_OBJECT

public:
    explicit ApplicationShell(ShellOptions options);
    ~ApplicationShell() override;

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Brings the main window back when no window of the application is visible.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // Sections.
    void statusAction();
    void scanAction();
    void cleanBrowserAction();
    void updateAction();
    void quarantineAction();
    void historyAction();
    void persistenceAction();

    // Window and menu actions.
    void showMainWindow();
    void showSettings();
    void showSupport();
    void showAbout();
    void closeFirstRunWindow();
    void privacyPolicy();
    void termsAgreement();
    void uninstallInstructions();

    MainWindow& window() const { return *mainWindow; }
    ScanSession& session() const { return *scanSession; }
    ScanController& controller() const { return *scanController; }
    UndeletableItems& undeletable() const { return *undeletableItems; }
    UpdateSection& updateController() const { return *updates; }
    LiveDetection& liveDetection() const { return *live; }
    BrowserCleaner& browserCleaner() const { return *cleaner; }
    SupportReport& supportReport() const { return *report; }
    SupportWindow& supportWindow() const { return *support; }
    // The start-at-login checkbox.
    void setStartAtLogin(bool on);
    LiveAlertWindow& liveDetectedWindow() const { return *liveDetected; }
    // A listed application was found: the alert in front, and a notification.
    void reportLiveDetection(const QString& path);
    ReviewPrompt& feedback() const { return *feedbackPrompt; }
    SettingsWindow& settingsWindow() const { return *settings; }
    FirstRunWindow& firstRunWindow() const { return *firstRun; }
    UndeletableNotice& undeletableNotice() const { return *notice; }
    HiddenFilesWindow& hiddenFilesWindow() const { return *hiddenFiles; }
    // Where the notifications go (the desktop's service unless replaced).
    void setNotifier(std::unique_ptr<Notifier> replacement) { notifier = std::move(replacement); }
    // A scan ended: said as a notification when the window is not the one in use.
    void notifyScanEnd();
    // Whether the section buttons only show the access alert.
    bool sectionsLocked() const;

private:
    void connectServices();
    void connectWindow();
    void connectSession();
    void connectQuarantine();
    // Closing the window keeps the application in the tray where there is one.
    void putInTray();
    // Whether the window may close for good; asks (once) when protection would end with it.
    bool mayCloseWindow();
    void keepProtectingInBackground();
    void sectionChosen(const QString& button);
    void presentSession();
    void setSectionImages(const QString& view);
    void refreshStatus(bool scanEnded);
    // Opens a page of the web site; a failure is said.
    void openPage(const QUrl& page);

    ShellOptions options;
    std::shared_ptr<DialogAccessPrompt> prompt;
    std::shared_ptr<DialogOpenPanel> panel;
    std::unique_ptr<Workspace> workspace;
    // When a review prompt would be due.
    ReviewReminder reviewReminder;
    std::unique_ptr<SystemPasteboard> pasteboard;
    std::unique_ptr<ScanSession> scanSession;
    std::unique_ptr<ScanController> scanController;
    std::unique_ptr<UndeletableItems> undeletableItems;
    std::unique_ptr<UpdateSection> updates;
    std::unique_ptr<Notifier> notifier;
    std::unique_ptr<LiveDetection> live;
    std::unique_ptr<BrowserCleaner> cleaner;
    std::unique_ptr<SupportReport> report;
    std::unique_ptr<QuarantineSection> quarantine;
    std::unique_ptr<class HistorySection> history;
    std::unique_ptr<class RemainingThreatsCard> remainingCard;
    std::unique_ptr<class SettingsSection> settingsSection;
    std::unique_ptr<class AccessStep> access;
    std::unique_ptr<class PersistenceSection> persistence;
    // The engine kept loaded, which the window's scans use.
    std::unique_ptr<class EngineSection> engineSection;
    std::unique_ptr<MainWindow> mainWindow;
    ReviewPrompt* feedbackPrompt = nullptr;
    SettingsWindow* settings = nullptr;
    FirstRunWindow* firstRun = nullptr;
    UndeletableNotice* notice = nullptr;
    HiddenFilesWindow* hiddenFiles = nullptr;
    UpdateInScanWindow* updateInScan = nullptr;
    LiveAlertWindow* liveDetected = nullptr;
    SupportWindow* support = nullptr;
    QSystemTrayIcon* tray = nullptr;
    QString shownView;
};
