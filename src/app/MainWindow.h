#pragma once

#include <QMainWindow>

#include <functional>

class AccessView;
class UndeletableItems;
class QAction;
class QToolButton;
class ResultsView;
class ScanView;
class ScanSession;
class StatusView;
class UndeletableView;
class UpdateView;
class UpdateSection;
class BrowserCleaner;
class CleanBrowserView;
class ViewContainer;

// The main window: the sidebar with the section buttons, the container with one section view,
// and the menus. What it shows is decided by ApplicationShell and the controllers.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(ScanSession& session, class ScanController& controller, UndeletableItems& undeletable, class DialogOpenPanel& panel, UpdateSection& updates,
               BrowserCleaner& cleaner, class QuarantineSection& quarantine, QWidget* parent = nullptr);

    // The view of that name ("statusView", "scanView", "resultsView", "undeletableView",
    // "allowView", "quarantineView", "historyView"), or none.
    QWidget* viewNamed(const QString& name) const;
    void showView(const QString& name);
    // Closing the window hides it (the application goes on in the tray) instead of ending.
    void setHideOnClose(bool hide) { hideOnClose = hide; }
    // Asked before the window closes for good: false keeps it (the guard then does what it chose).
    void setCloseGuard(std::function<bool()> guard) { closeGuard = std::move(guard); }

    QToolButton* status;
    QToolButton* scan;
    QToolButton* browserClean;
    QToolButton* update;
    QToolButton* quarantine;
    QToolButton* history;
    QToolButton* persistence;
    QToolButton* settings;
    ViewContainer* currentView;
    AccessView* allowView;
    StatusView* statusView;
    ScanView* scanView;
    ResultsView* resultsView;
    UndeletableView* undeletableView;
    UpdateView* updateView;
    CleanBrowserView* browserCleanView;
    class QuarantineView* quarantineView;
    class HistoryView* historyView;
    class PersistenceView* persistenceView;

    QAction* aboutAction;
    QAction* settingsAction;
    QAction* privacyAction;
    QAction* termsAction;
    QAction* uninstallAction;
    QAction* supportAction;
    QAction* mainWindowAction;
    QAction* quitAction;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter presses the focused button, card or section entry (none of them takes it itself).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void addMenus();
    QList<QWidget*> views() const;

    bool hideOnClose = false;
    std::function<bool()> closeGuard;
};
