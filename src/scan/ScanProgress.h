#pragma once

#include <QString>

// Where the current scan, removal or pre-scan update stands, as facts the scan session keeps on
// the main thread. The window's presenter and the command line put them into their own words.
struct ScanProgress {
    // What the scan is doing.
    enum class Phase {
        Ready,
        // A quick scan runs its rules.
        RulesRunning,
        // An engine scan starts, and its files are being counted.
        MappingDisc,
        // The files are counted; the engine loads its signatures.
        EngineLoading,
        // The engine reads files; `scannedPath` is the last one it named.
        Scanning,
    };
    // The pre-scan update: its step, or how it ended.
    enum class UpdateStep {
        None,
        Contacting,
        Downloading,
        Downloaded,
        Unpacking,
        ServerUnavailable,
        AnotherUpdateRunning,
        UpToDate,
        Installed,
        // `updateFailure` says why.
        Failed,
    };

    Phase phase = Phase::Ready;
    QString scannedPath;
    // The engine also loads the system's full signature set, which takes a while.
    bool systemSignaturesLoading = false;
    // The bar, and the percentage shown beside it.
    double progressMaximum = 0;
    double progressValue = 0;
    double percent = 0;
    // Lines of engine output handled so far, and detections so far.
    qint64 linesRead = 0;
    qsizetype detectionCount = 0;
    // The section buttons and the three scan buttons.
    bool buttonsEnabled = true;
    // The open panel is on screen for a full or folder scan: nothing runs yet, nothing to stop.
    bool choosingTarget = false;
    // A removal runs: the item it is at (`removalTotal` 0 until the first item is reported).
    bool removing = false;
    qint64 removalDone = 0;
    qint64 removalTotal = 0;
    QString removalPath;
    // The pre-scan update's window, its step and its download in percent (-1: size unknown).
    bool updateWindowShown = false;
    UpdateStep updateStep = UpdateStep::None;
    QString updateFailure;
    double updateProgress = 0;
};
