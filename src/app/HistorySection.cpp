/*
 * Keeps the history view and the status view's last scan in step with the stored scan history.
 * Each read or write opens ScanHistory anew on the application data folder. recordScan stores the
 * window's finished scan and keeps its id in recordedId; later removals and allow-list changes use
 * that id to set each item's state, and a new scan resets it to 0. A three-second timer compares
 * the newest stored id with the one last shown, so scans recorded by other programs appear
 * unprompted.
 */
#include "app/HistorySection.h"

#include "app/HistoryView.h"
#include "app/MainWindow.h"
#include "app/ScanController.h"
#include "app/StatusView.h"
#include "scan/RemovalJob.h"
#include "appdata/ScanHistory.h"
#include "scan/ScanSession.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

// The section lists the newest scans; the command line shows all of them.
constexpr int listedScans = 500;

} // namespace

HistorySection::HistorySection(const ShellOptions& shellOptions, MainWindow& mainWindow, ScanSession& scanSession,
                               const ScanController& scanController, QObject* parent)
    : QObject(parent)
    , options(shellOptions)
    , window(mainWindow)
    , session(scanSession)
    , controller(scanController)
{
    connect(window.historyView, &HistoryView::scanChosen, this, &HistorySection::showDetails);
    connect(&session.results(), &DetectionTable::itemsAllowed, this, &HistorySection::markAllowed);
    connect(&session, &ScanSession::removalFinished, this, &HistorySection::recordRemoval);
    // A new scan has no entry in the history until it has ended.
    connect(&session, &ScanSession::scanStarted, this, [this] { recordedId = 0; });
    // A scheduled scan or one from the command line is recorded by another program.
    newScans.setInterval(3000);
    connect(&newScans, &QTimer::timeout, this, &HistorySection::checkForNewScans);
    newScans.start();
}

void HistorySection::markAllowed(const QStringList& paths)
{
    // With no recorded scan (id 0) nothing is written, but the view is still refreshed.
    const qint64 id = recordedId;
    QString problem;
    ScanHistory history(options.process.applicationDataFolder);
    for (const QString& path : paths) {
        if (id != 0) {
            (void)history.setState(id, path, u"allowed"_s, &problem);
        }
    }
    refresh();
}

void HistorySection::refresh()
{
    QString problem;
    ScanHistory history(options.process.applicationDataFolder);
    // A failed read gives no list and a problem text; the status keeps its old last scan then.
    const std::optional<QList<HistoryScan>> scans = history.scans(listedScans, &problem);
    if (scans && !scans->isEmpty()) {
        // The first is the newest; remembering it stops checkForNewScans from refreshing again for
        // the same scan.
        newestScanSeen = scans->first().id;
        window.statusView->setLastScan(QLocale().toString(scans->first().ended.toLocalTime(), QLocale::ShortFormat) +
                                            u" — "_s + scans->first().result);
    }
    // The table is rebuilt only when it is visible or the controller shows the history; a failed
    // read shows an empty list with the problem.
    if (window.historyView->isVisible() || controller.view() == ScanController::View::History) {
        window.historyView->showScans(scans.value_or(QList<HistoryScan>()), scans ? QString() : problem);
    }
}

void HistorySection::showDetails(qint64 id)
{
    QString problem;
    // A scan that cannot be read leaves the details as they were.
    if (const std::optional<HistoryScan> scan = ScanHistory(options.process.applicationDataFolder).scan(id, &problem)) {
        window.historyView->showDetails(*scan);
    }
}

void HistorySection::checkForNewScans()
{
    QString problem;
    const std::optional<qint64> newest = ScanHistory(options.process.applicationDataFolder).newestId(&problem);
    // Any difference counts, not only a larger id, so a rewritten history refreshes too; a failed
    // read does nothing.
    if (newest && *newest != newestScanSeen) {
        refresh();
    }
}

void HistorySection::recordScan()
{
    // A history that cannot be written leaves the scan as it is, and says so.
    HistoryScan entry = session.historyEntry();
    QString problem;
    if (ScanHistory(options.process.applicationDataFolder).record(entry, &problem)) {
        // The id that record left in the entry is kept for the removals and allowances that
        // follow.
        recordedId = entry.id;
        refresh();
    } else {
        window.statusView->setNotice(u"The scan was not recorded in the history: "_s + problem);
    }
}

void HistorySection::recordRemoval(const RemovalReport& report)
{
    const qint64 id = recordedId;
    // Removals for a scan with no entry, because its record failed or none has ended yet, are not
    // kept.
    if (id == 0) {
        return;
    }
    ScanHistory history(options.process.applicationDataFolder);
    QString problem;
    const auto mark = [&](const QStringList& paths, const QString& state) {
        for (const QString& path : paths) {
            (void)history.setState(id, path, state, &problem);
        }
    };
    // Each list of the report maps to one state word; a path in two lists ends with the later one.
    mark(report.removed, u"deleted"_s);
    mark(report.quarantined, u"quarantined"_s);
    mark(report.vanished, u"gone"_s);
    mark(report.undeletable, u"undeletable"_s);
    mark(report.changed, u"changed"_s);
    refresh();
}
