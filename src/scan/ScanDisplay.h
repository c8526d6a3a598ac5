#pragma once

#include <QString>

// What the scan screens show, kept by the scan session and presented by the window or the
// command line. Touched on the main thread only.
struct ScanDisplay {
    // Percentage text beside the bar.
    QString progressPercent = QStringLiteral("0.00%");
    // Lines of engine output handled so far.
    QString linesRead = QStringLiteral("0");
    // Number of detections so far.
    QString detectionCount = QStringLiteral("0");
    // Scan status text.
    QString statusText = QStringLiteral("Scan Engine Ready");
    // Clean-result text of the scan view.
    QString resultMessage;
    // Summary text of the results view.
    QString detectionSummary;
    // The progress bar.
    double progressMaximum = 0;
    double progressValue = 0;
    // The section buttons and the three scan buttons.
    bool buttonsEnabled = true;
    // The view in the main window's container.
    QString currentView = QStringLiteral("statusView");
    bool resultsViewShown() const { return currentView == QLatin1String("resultsView"); }
    // The undeletable notice is in front.
    bool undeletableNoticeShown = false;
    // A removal runs: what it is at.
    bool removing = false;
    QString removalStatus;
    // Delete button of the results view: its image and the action it runs.
    QString deleteButtonImage = QStringLiteral("deleteALL");
    QString deleteButtonAction = QStringLiteral("removeAll");
    // Selection marker of the results table.
    QString selectionMarkerImage = QStringLiteral("check.png");
    QString selectionMarkerTitle = QStringLiteral("off");
    // The pre-scan update's window (updateInScan), its text and its progress in percent.
    bool updateWindowShown = false;
    QString updateText;
    double updateProgress = 0;
    // Why the last scan could not run ("" when it ran).
    QString scanError;
    // The last scan was stopped before its end.
    bool scanStopped = false;
};
