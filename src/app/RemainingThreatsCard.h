#pragma once

#include "app/ShellOptions.h"
#include "scan/RemainingThreats.h"

#include <QObject>
#include <QTimer>

class MainWindow;
class ScanController;
class ScanSession;

// The status section's "threats remain" card: what scans found and left on disk, kept with the
// history past the scans that found it and past a restart, checked against the disk again at the
// start, after each scan, removal and allowing, and when the status section opens. "Review
// Threats" shows them in the results, also when the last scan found none of them. Main thread only.
class RemainingThreatsCard : public QObject {
    Q_OBJECT

public:
    RemainingThreatsCard(const ShellOptions& options, MainWindow& window, ScanSession& session,
                         ScanController& controller, QObject* parent = nullptr);

    // Checks the kept set against the disk now and shows how many remain; the set as checked
    // (nothing when the history cannot be read).
    std::optional<QList<RemainingItem>> refresh();
    // The results, holding every threat that remains.
    void review();

private:
    // Keys of the threats the results table holds now and that remain there.
    QSet<QString> shownThreats() const;

    const ShellOptions& options;
    MainWindow& window;
    ScanSession& session;
    ScanController& controller;
    // Many changes of the results at once make one check.
    QTimer coalesced;
};
