// The shell's side of a scan: what the session's endings and removals show and notify, what the
// status section says of them, and the live alert.
#include "app/ApplicationShell.h"

#include "app/Alerts.h"
#include "app/HistorySection.h"
#include "app/HiddenFilesWindow.h"
#include "app/LiveAlertWindow.h"
#include "app/MainWindow.h"
#include "app/ResultsView.h"
#include "app/RemainingThreatsCard.h"
#include "app/ScanController.h"
#include "app/StatusView.h"
#include "app/UndeletableItems.h"
#include "app/UndeletableNotice.h"
#include "app/UpdateSection.h"
#include "appdata/ScanHistory.h"
#include "platform/Notifier.h"
#include "realtime/LiveDetection.h"
#include "scan/ScanSession.h"

#include <QDateTime>
#include <QLocale>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

// The scan session's display, alerts and notices.
void ApplicationShell::connectSession()
{
    ScanSession& session = *scanSession;
    // The session's progress and the controller's changes both redraw through presentSession.
    connect(&session, &ScanSession::progressChanged, this, &ApplicationShell::presentSession);
    connect(scanController.get(), &ScanController::changed, this, &ApplicationShell::presentSession);
    connect(mainWindow->resultsView->closeButton, &QPushButton::clicked, scanController.get(), &ScanController::closeResults);
    connect(scanController.get(), &ScanController::removalAlert, this,
            [this](const RemovalReport& report, qsizetype detected, qsizetype remaining) {
        const auto [title, text] = ScanOutcome::removalMessage(report, detected, remaining);
        // The alert is informational only when nothing was left unremoved or unquarantined and
        // nothing remains. For example, a single item that could not be quarantined makes it a
        // warning even when remaining is 0. Closing either kind of alert tells the controller.
        const bool everything = report.notRemoved.isEmpty() && report.notQuarantined.isEmpty() && remaining == 0;
        (everything ? Alerts::information : Alerts::warning)(mainWindow.get(), title, text,
                                                             [this] { scanController->removalAlertClosed(); });
    });
    connect(scanController.get(), &ScanController::undeletableNoticeRequested, this, [this] {
        notice->show();
        notice->raise();
        notice->activateWindow();
    });
    // Closing or cancelling the notice counts as a rejection, and that is what the controller is
    // told.
    connect(notice, &QDialog::rejected, this, [this] { scanController->closeUndeletableNotice(); });
    connect(undeletableItems.get(), &UndeletableItems::actionFailed, this,
            [this](const QString& title, const QString& reason) {
                // A failure is shown over the hidden-files window while it is visible, because
                // that is where the user is acting; otherwise it goes over the main window.
                QWidget* front = hiddenFiles->isVisible() ? static_cast<QWidget*>(hiddenFiles) : mainWindow.get();
                Alerts::warning(front, title, reason);
            });
    connect(undeletableItems.get(), &UndeletableItems::unhideWindowRequested, this, [this] {
        hiddenFiles->show();
        hiddenFiles->raise();
        hiddenFiles->activateWindow();
    });
    connect(&session, &ScanSession::scanEnded, this, [this] {
        // The history is recorded first, so the card, the status and the notification that follow
        // all see this scan's end.
        history->recordScan();
        remainingCard->refresh();
        refreshStatus(true);
        notifyScanEnd();
    });
}

void ApplicationShell::notifyScanEnd()
{
    // While the main window is active the user already sees the result there, so no notification
    // is sent.
    if (mainWindow->isActiveWindow()) {
        return;
    }
    const ScanOutcome& outcome = scanSession->outcome();
    const qsizetype threats = scanSession->results().remainingThreats();
    QString title;
    switch (outcome.verdict()) {
    case ScanOutcome::Verdict::Failed:
        // A failed verdict with an empty error is titled "did not complete"; with an error set, it
        // is titled "did not run".
        title = outcome.error.isEmpty() ? u"The scan did not complete"_s : u"The scan did not run"_s;
        break;
    case ScanOutcome::Verdict::Stopped:
        title = u"Scan stopped"_s;
        break;
    case ScanOutcome::Verdict::Threats:
        // A threats verdict with 0 remaining means all were dealt with. For example, 3 found and
        // removed gives "threats handled", while 2 still remaining gives "found 2 threats".
        title = threats == 0 ? u"Scan finished: threats handled"_s
                : threats == 1 ? u"Quorvex found 1 threat"_s
                               : u"Quorvex found %1 threats"_s.arg(threats);
        break;
    case ScanOutcome::Verdict::Incomplete:
        title = u"Scan finished: not everything could be scanned"_s;
        break;
    case ScanOutcome::Verdict::Clean:
        title = u"Scan finished: no threats"_s;
        break;
    }
    const QString text = outcome.summary();
    // The callback repeats the same title and text as a tray message, and does nothing when there
    // is no tray.
    notifier->notify(title, QString(), text, [this, title, text] {
        if (tray) {
            tray->showMessage(title, text, QSystemTrayIcon::Information);
        }
    });
}

void ApplicationShell::reportLiveDetection(const QString& path)
{
    // As the scanned system names it; the alert keeps where it is on this disk to act on it.
    const QString shown = options.locations.systemPath(path);
    // The alert gets both the path on this disk, which it acts on, and the system's name, which it
    // shows.
    liveDetected->addApplication(path, shown);
    // The tray's message where no notification service answers.
    notifier->notify(LiveDetection::notificationTitle(), LiveDetection::notificationSubtitle() + shown,
                     LiveDetection::notificationText(), [this, shown] {
                         if (tray) {
                             tray->showMessage(LiveDetection::notificationTitle(),
                                               LiveDetection::notificationSubtitle() + shown + u'\n' +
                                                   LiveDetection::notificationText(),
                                               QSystemTrayIcon::Warning);
                         }
                     });
}

void ApplicationShell::refreshStatus(bool scanEnded)
{
    // The installed set can change at the start and with a scan's update: both places read it then.
    updates->refreshInstalledVersion();
    mainWindow->statusView->setDatabaseVersion(updates->display().installedVersion);
    // After a scan, the line is this session's summary stamped with the current time. An empty
    // summary leaves the previous line in place.
    if (scanEnded) {
        const QString text = scanSession->outcome().summary();
        if (!text.isEmpty()) {
            mainWindow->statusView->setLastScan(
                QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) + u" — "_s + text);
        }
        return;
    }
    // At the start: the newest scan of the history, from this window or the command line.
    QString problem;
    // At start, only the single newest history entry is read, stamped with its end time. A read
    // failure or an empty history leaves the line unchanged.
    const std::optional<QList<HistoryScan>> newest = ScanHistory(options.process.applicationDataFolder).scans(1, &problem);
    if (newest && !newest->isEmpty()) {
        mainWindow->statusView->setLastScan(
            QLocale().toString(newest->first().ended.toLocalTime(), QLocale::ShortFormat) + u" — "_s +
            newest->first().result);
    }
}
