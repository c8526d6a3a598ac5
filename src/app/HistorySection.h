#pragma once

#include "app/ShellOptions.h"

#include <QObject>
#include <QTimer>

class MainWindow;
class ScanSession;
struct RemovalReport;

// The history section: the scans kept in the history, newest first, and the details of one; the
// window's own scans recorded as they end, with what their removals and the allow-list did to
// each item; scans recorded by another program (the schedule, the command line) shown at once.
// The status section's last scan follows the newest. Main thread only.
class HistorySection : public QObject {
    Q_OBJECT

public:
    HistorySection(const ShellOptions& options, MainWindow& window, ScanSession& session,
                   const class ScanController& controller, QObject* parent = nullptr);

    // Reads the history again: the status's last scan, and the list when the section is in view.
    void refresh();
    // Keeps the scan that just ended; a history that cannot be written is said on the status.
    void recordScan();

private:
    void recordRemoval(const RemovalReport& report);
    void markAllowed(const QStringList& paths);
    void showDetails(qint64 id);
    // The newest id is asked for now and then (one indexed look-up).
    void checkForNewScans();

    const ShellOptions& options;
    MainWindow& window;
    ScanSession& session;
    const class ScanController& controller;
    // The newest scan of the history the window has shown; the entry of the window's last scan
    // (0: none yet).
    qint64 newestScanSeen = 0;
    qint64 recordedId = 0;
    QTimer newScans;
};
