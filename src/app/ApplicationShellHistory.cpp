// The shell's history: the section, the status's last scan, and scans other programs record.
#include "app/ApplicationShell.h"

#include "app/HistoryView.h"
#include "app/MainWindow.h"
#include "app/SettingsWindow.h"
#include "app/StatusView.h"
#include "app/UpdateSection.h"
#include "scan/RemovalJob.h"
#include "appdata/ScanHistory.h"
#include "scan/ScanSession.h"

#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The section lists the newest scans; the command line shows all of them.
constexpr int listedScans = 500;

} // namespace

void ApplicationShell::connectHistory()
{
    connect(mainWindow->history, &QToolButton::clicked, this, [this] { sectionChosen(u"history"_s); });
    connect(mainWindow->historyView, &HistoryView::scanChosen, this, &ApplicationShell::showHistoryDetails);
    connect(settings->applySchedule, &QPushButton::clicked, this, &ApplicationShell::applySchedule);
    connect(&scanSession->results(), &DetectionTable::itemsAllowed, this, [this](const QStringList& paths) {
        const qint64 id = scanSession->recordedHistoryId();
        QString problem;
        ScanHistory history(options.process.applicationDataFolder);
        for (const QString& path : paths) {
            if (id != 0) {
                (void)history.setState(id, path, u"allowed"_s, &problem);
            }
        }
        refreshHistory();
    });
    // A scheduled scan or one from the command line is recorded by another program: the newest
    // id is asked for now and then (one indexed look-up).
    auto* watch = new QTimer(this);
    watch->setInterval(3000);
    connect(watch, &QTimer::timeout, this, &ApplicationShell::checkForNewScans);
    watch->start();
}

void ApplicationShell::historyAction()
{
    scanSession->showView(ScanProgress::View::History);
    refreshHistory();
}

void ApplicationShell::refreshHistory()
{
    QString problem;
    ScanHistory history(options.process.applicationDataFolder);
    const std::optional<QList<HistoryScan>> scans = history.scans(listedScans, &problem);
    if (scans && !scans->isEmpty()) {
        newestScanSeen = scans->first().id;
        mainWindow->statusView->setLastScan(QLocale().toString(scans->first().ended.toLocalTime(), QLocale::ShortFormat) +
                                            u" — "_s + scans->first().result);
    }
    if (mainWindow->historyView->isVisible() || scanSession->progress().view == ScanProgress::View::History) {
        mainWindow->historyView->showScans(scans.value_or(QList<HistoryScan>()), scans ? QString() : problem);
    }
}

void ApplicationShell::showHistoryDetails(qint64 id)
{
    QString problem;
    if (const std::optional<HistoryScan> scan = ScanHistory(options.process.applicationDataFolder).scan(id, &problem)) {
        mainWindow->historyView->showDetails(*scan);
    }
}

void ApplicationShell::checkForNewScans()
{
    QString problem;
    const std::optional<qint64> newest = ScanHistory(options.process.applicationDataFolder).newestId(&problem);
    if (newest && *newest != newestScanSeen) {
        refreshHistory();
    }
}

void ApplicationShell::refreshStatus(bool scanEnded)
{
    // The installed set can change at the start and with a scan's update: both places read it then.
    updates->refreshInstalledVersion();
    mainWindow->statusView->setDatabaseVersion(updates->display().installedVersion);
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
    const std::optional<QList<HistoryScan>> newest = ScanHistory(options.process.applicationDataFolder).scans(1, &problem);
    if (newest && !newest->isEmpty()) {
        mainWindow->statusView->setLastScan(
            QLocale().toString(newest->first().ended.toLocalTime(), QLocale::ShortFormat) + u" — "_s +
            newest->first().result);
    }
}

void ApplicationShell::recordScan()
{
    // A history that cannot be written leaves the scan as it is, and says so.
    HistoryScan entry = scanSession->historyEntry();
    QString problem;
    if (ScanHistory(options.process.applicationDataFolder).record(entry, &problem)) {
        scanSession->setHistoryId(entry.id);
        refreshHistory();
    } else {
        mainWindow->statusView->setNotice(u"The scan was not recorded in the history: "_s + problem);
    }
}

void ApplicationShell::recordRemoval(const RemovalReport& report)
{
    const qint64 id = scanSession->recordedHistoryId();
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
    mark(report.removed, u"deleted"_s);
    mark(report.quarantined, u"quarantined"_s);
    mark(report.vanished, u"gone"_s);
    mark(report.undeletable, u"undeletable"_s);
    mark(report.changed, u"changed"_s);
    refreshHistory();
}
