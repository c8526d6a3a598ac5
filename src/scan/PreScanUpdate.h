#pragma once

#include "database/DatabaseUpdater.h"
#include "platform/ScanContext.h"
#include "scan/ScanProgress.h"

#include <QObject>
#include <QTimer>

#include <memory>

// The database check before a scan: asks the update server for its version and, when it is
// newer, downloads and installs the databases, then waits a moment before the scan follows.
// Whatever happens, it ends with `ended` (a failed update never holds the scan back: the old
// databases stay).
class PreScanUpdate : public QObject {
    Q_OBJECT

public:
    explicit PreScanUpdate(ScanContext context, QObject* parent = nullptr);
    ~PreScanUpdate() override;

    // The wait between an update's installation and the scan it was run for (10 s as shipped).
    void setCompletionDelay(int milliseconds) { completionDelay = milliseconds; }
    // Starts the check; one already running is not started twice.
    void start();
    // Abandons the check and any download: nothing more is reported.
    void cancel();

signals:
    // A step begins: Contacting, Downloading (with `percent` done, -1 while unknown), Downloaded,
    // Unpacking.
    void stepChanged(ScanProgress::UpdateStep step, double percent);
    // The check is over: up to date, server unavailable, another update running, installed, or
    // failed (with `failure`).
    void ended(ScanProgress::UpdateStep step, const QString& failure);

private:
    ScanContext context;
    std::unique_ptr<DatabaseUpdater> updater;
    QTimer completion;
    int completionDelay = 10000;
};
