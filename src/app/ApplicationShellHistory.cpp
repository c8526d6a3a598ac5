// The shell's history: the section, the status's last scan, and scans other programs record.
#include "app/ApplicationShell.h"

#include "app/HistoryView.h"
#include "app/MainWindow.h"
#include "app/SettingsWindow.h"
#include "app/StatusView.h"
#include "quarantine/ScanHistory.h"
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
    connect(scanSession.get(), &ScanSession::itemsAllowed, this, [this](const QStringList& paths) {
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
