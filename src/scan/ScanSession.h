#pragma once

#include "base/ThreadOperation.h"
#include "database/RuleItem.h"
#include "database/ThreatEntry.h"
#include "platform/ScanContext.h"
#include "base/Result.h"
#include "scan/PreScanUpdate.h"
#include "platform/OpenPanel.h"
#include "scan/DetectionList.h"
#include "scan/EngineScan.h"
#include "scan/RulePass.h"
#include "scan/RemovalJob.h"
#include "scan/RuleEvaluator.h"
#include "scan/ScanProgress.h"
#include "scan/ScanOutcome.h"
#include "scan/ScanRun.h"
#include "platform/CodeSignature.h"
#include "scan/DetectionTable.h"
#include "appdata/ScanHistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

// The scan session: runs one scan at a time and keeps where it stands (its progress, as facts)
// and how it ended (its outcome). The quick scan's database opening and rule pass run as jobs on
// worker threads; the pre-scan database check (PreScanUpdate), the engine step of the full and
// folder scans (EngineScan) and what the scan detected (DetectionTable: rows, selection,
// removal) are parts of their own. Lives on the main thread; its progress is changed there only.
//
// Every scan gets a run of its own (an id, one cancellation token, its detections and problems).
// Whatever a worker posts carries the run's id, so output of a stopped or ended scan is dropped,
// never shown in the next. Destroying the session cancels and waits for every worker, promptly:
// a worker waiting for the main thread (an access prompt) gives up when its run is cancelled.
class ScanSession : public QObject {
    Q_OBJECT

public:
    // What the session is doing: one thing at a time.
    enum class State {
        Idle,
        // Between a start request and the scan's own start (the database check).
        CheckingForUpdate,
        // The open panel is on screen for a full or folder scan.
        ChoosingTarget,
        // Between the scan's start and its end.
        Running,
    };

    explicit ScanSession(ScanContext context, QObject* parent = nullptr);
    ~ScanSession() override;

    // Run the quick scan on a plain rule document instead of the store's encrypted database.
    void setRulesDocument(const QString& path) { rules.setRulesDocument(path); }
    // The rule pass of the quick and full scans.
    RulePass& rulePass() { return rules; }
    // Whether a scan start checks the database version on the update server first.
    void setPreScanCheckEnabled(bool enabled);
    // The wait between an update's installation and the scan it was run for (10 s as shipped).
    void setUpdateCompletionDelay(int milliseconds) { updateCompletionDelay = milliseconds; }
    // Where the user chooses what the full and folder scans cover.
    void setOpenPanel(std::shared_ptr<OpenPanel> panel) { openPanel = std::move(panel); }
    // The engine step of the full and folder scans, and its settings.
    EngineScan& engine() { return engineStep; }
    const EngineScan& engine() const { return engineStep; }

    const ScanContext& context() const { return scanContext; }
    const ScanProgress& progress() const { return currentProgress; }
    // The scan last asked for, and the one running (or last run).
    ScanOutcome::Kind requestedScanKind() const { return requestedKind; }
    ScanOutcome::Kind runningScanKind() const { return runningKind; }
    // A scan was asked for and has not ended yet.
    bool isScanning() const;
    // How the last scan ended.
    const ScanOutcome& outcome() const { return lastOutcome; }

    // The scan's detections as the history keeps them (what became of each, which are new).
    HistoryScan historyEntry() const;
    // The detections of the current (or last) scan.
    const DetectionList& detections() const { return run->detections; }
    // Quick scan, in calling order. A start while a scan runs is refused: it returns false,
    // emits scanRefused and changes nothing.
    bool startQuickScan();
    // The pre-scan update: checks the server's version and updates the databases, then starts
    // the scan asked for, whatever the outcome.
    void checkForUpdate();
    bool beginQuickScan();
    // Evaluates one rule item on the calling thread, into the current scan.
    void scanItem(RuleItem& item);

    // What the scan detected, as the results table shows it, and its removal.
    DetectionTable& results() { return table; }
    const DetectionTable& results() const { return table; }
    // Full and folder scans with the engine. The full scan offers the home folder and its
    // ancestors (fullScanChoices) and runs the rule pass beside the engine; the folder scan
    // takes any file or folder. Each returns false (and changes nothing) when refused or when
    // the panel is cancelled.
    bool startFullScan();
    bool beginFullScan();
    bool startFolderScan();
    QStringList fullScanChoices() const;
    // Stops the running scan: its workers are cancelled and told nothing more; what was found so
    // far becomes the results, and the session ends with "Scan stopped". False when idle.
    bool stopScan();

    // Where the current scan's rules look: its home folder, the folder access is asked for, an
    // item's location.
    RuleEvaluator ruleLocations() const { return RuleEvaluator(run, nullptr); }

signals:
    // The progress changed.
    void progressChanged();
    void rowsChanged();
    // A scan began: its run, progress and results are new.
    void scanStarted();
    // The session is idle again: finished, stopped, or ended because the scan could not run.
    void scanEnded();
    // A start was refused because a scan is running.
    void scanRefused(const QString& reason);
    // A removal ended: `detected` threats remained before it, `remaining` still do.
    void removalFinished(const RemovalReport& report, qsizetype detected, qsizetype remaining);

private:
    bool isCurrentScan(quint64 scanId) const;
    void openRulesAndScan();
    // The rule pass's progress (shown for the quick scan only) and its two ends.
    void setRuleCount(qint64 count);
    void threatEntryStarted();
    void showDetectionCount();
    void rulePassFinished();
    void rulePassEnded(const QString& problem, const QString& headline);
    void blockButtonsWhileScanning();
    void unblockButtons();
    bool refuseWhileScanning();
    // The quick and full scans start alike: the database check first, then the scan asked for.
    bool startAfterUpdateCheck(ScanOutcome::Kind kind);
    void preScanUpdateStep(ScanProgress::UpdateStep step, double percent);
    void startPendingScan();
    void preScanUpdateEnded(ScanProgress::UpdateStep step, const QString& failure);
    // Ends the running scan: closes its detections and reports how it ended.
    void endScan(const QString& error, bool stopped, const QString& headline = QString());
    // The outcome of the scan that ends now, from what its run gathered.
    ScanOutcome outcomeOfRun(const QString& error, bool stopped, const QString& headline) const;
    // A full scan's rule pass could not run; the engine goes on.
    void rulePassFailed(const QString& problem, const QString& headline);
    void beginEngineScan(const QString& target, bool full);
    // Asks the open panel (through `ask`) and, unless cancelled, begins the scan of the target
    // chosen with `begin` (false: not a target it takes).
    void chooseTarget(const std::function<void(OpenPanel::Choice)>& ask, std::function<bool(const QString&)> begin);
    // The engine and, in a full scan, the rule pass are both done: the scan ends.
    void completeWhenBothDone();
    // Ends the scan once both are done, with what the engine could not do.
    void scanCompleted();
    void resetForScan(ScanOutcome::Kind kind);
    void removalStarted();
    void removalProgressed(qint64 done, qint64 total);
    void removalEnded(const RemovalReport& report, qsizetype detected, qsizetype remaining);
    void setAllowedDetections();
    void endWithDatabaseError(const QString& reason);
    void showIdle();

    ScanContext scanContext;
    std::shared_ptr<ScanRun> run;
    quint64 lastScanId = 0;
    State state = State::Idle;
    ScanOutcome lastOutcome;
    ScanProgress currentProgress;
    DetectionTable table;
    EngineScan engineStep;
    RulePass rules;

    QDateTime startedAt;
    // What the last complete scan of this kind and system reported (nothing: no such scan).
    std::optional<QSet<QString>> previousDetections;

    ScanOutcome::Kind requestedKind = ScanOutcome::Kind::Quick;
    ScanOutcome::Kind runningKind = ScanOutcome::Kind::Quick;

    bool preScanCheckEnabled = true;
    std::unique_ptr<PreScanUpdate> preScanUpdate;
    int updateCompletionDelay = 10000;

    std::shared_ptr<OpenPanel> openPanel;
    bool engineDone = false;
    bool rulePassDone = false;
    // Why a full scan's rule pass could not run, and its headline.
    QString rulePassProblem;
    QString rulePassHeadline;
    // The rule pass went through every rule.
    bool rulePassCompleted = false;
};
