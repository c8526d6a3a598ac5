/*
 * Runs the quick, full and folder scans one at a time, moving between Idle, CheckingForUpdate,
 * ChoosingTarget and Running. A quick start goes through startAfterUpdateCheck and checkForUpdate,
 * then, when PreScanUpdate ends or is disabled, through startPendingScan to the begin method of
 * the kind asked for. A quick scan ends when its rule pass ends. A full scan also waits for the
 * engine, and the engineDone and rulePassDone flags meet in completeWhenBothDone. endScan closes
 * the run's detections, stops both parts and builds lastOutcome from the run. It then resets the
 * shown progress, so every path back to Idle goes through it, through stopScan, or through the
 * destructor.
 */
#include "scan/ScanSession.h"

#include "database/ListDatabase.h"

using namespace Qt::StringLiterals;

// The session starts with a run of id 0, so `run` is set before any scan and detections() and
// ruleLocations() can read it. currentProgress is declared before engineStep, so it is built by
// the time the engine step is handed it.
ScanSession::ScanSession(ScanContext context, QObject* parent)
    : QObject(parent)
    , scanContext(std::move(context))
    , run(std::make_shared<ScanRun>(0, scanContext))
    , table(scanContext, [this] { return isScanning(); })
    , engineStep(scanContext, currentProgress)
    , rules(scanContext)
{
    connect(&rules, &RulePass::ruleCount, this, &ScanSession::setRuleCount);
    connect(&rules, &RulePass::entryStarted, this, &ScanSession::threatEntryStarted);
    connect(&rules, &RulePass::itemEvaluated, this, &ScanSession::showDetectionCount);
    connect(&rules, &RulePass::finished, this, &ScanSession::rulePassFinished);
    connect(&rules, &RulePass::failed, this, &ScanSession::rulePassEnded);
    connect(&engineStep, &EngineScan::progressChanged, this, &ScanSession::progressChanged);
    connect(&engineStep, &EngineScan::done, this, [this] {
        engineDone = true;
        completeWhenBothDone();
    });
    connect(&table, &DetectionTable::rowsChanged, this, &ScanSession::rowsChanged);
    connect(&table, &DetectionTable::selectionChanged, this, &ScanSession::progressChanged);
    connect(&table, &DetectionTable::removalStarted, this, &ScanSession::removalStarted);
    // The path is stored before removalProgressed runs, so the progress reported next names the
    // current item.
    connect(&table, &DetectionTable::removalProgress, this,
            [this](qint64 done, qint64 total, qint64 /*items*/, const QString& path) {
                currentProgress.removalPath = path;
                removalProgressed(done, total);
            });
    connect(&table, &DetectionTable::removalEnded, this, &ScanSession::removalEnded);
    // Items are matched by table.itemKey, not by raw path. Matches are copied into `allowed`
    // before removeIf takes them out of the threats, so none is lost.
    connect(&table, &DetectionTable::itemsAllowed, this, [this](const QStringList& paths) {
        // Allowed items leave the outcome's threats for its allowed ones.
        QSet<QString> keys;
        for (const QString& path : paths) {
            keys.insert(table.itemKey(path));
        }
        const auto allowedNow = [&](const Detection& detection) { return keys.contains(table.itemKey(detection.path())); };
        for (const Detection& detection : std::as_const(lastOutcome.detections)) {
            if (allowedNow(detection)) {
                lastOutcome.allowed.append(detection);
            }
        }
        lastOutcome.detections.removeIf(allowedNow);
    });
}

ScanSession::~ScanSession()
{
    // Workers report to the parts and call back into them: the run is cancelled first, so that a
    // worker waiting for the main thread (an access prompt) gives up, then each part waits for
    // its own as it goes.
    run->token.cancel();
    rules.end();
    engineStep.end();
}

void ScanSession::setPreScanCheckEnabled(bool enabled)
{
    preScanCheckEnabled = enabled;
}



// Checking for an update and the open panel count as scanning, so a second start is refused even
// though no worker runs yet.
bool ScanSession::isScanning() const
{
    return state == State::CheckingForUpdate || state == State::ChoosingTarget || state == State::Running;
}

bool ScanSession::isCurrentScan(quint64 scanId) const
{
    // After endScan the state is Idle, so even late posts carrying this run's id no longer count
    // as current.
    return state == State::Running && run->id == scanId;
}

bool ScanSession::refuseWhileScanning()
{
    // Removal is checked first, so the refusal names the removal even when no scan runs.
    if (table.isRemoving()) {
        emit scanRefused(u"Detected items are being removed."_s);
        return true;
    }
    if (!isScanning()) {
        return false;
    }
    emit scanRefused(u"A scan is already running."_s);
    return true;
}

bool ScanSession::startQuickScan()
{
    return startAfterUpdateCheck(ScanOutcome::Kind::Quick);
}

// The kind is stored and the state set before the check, because a disabled check calls
// startPendingScan straight away within this call. True means the start was accepted, not that the
// scan began.
bool ScanSession::startAfterUpdateCheck(ScanOutcome::Kind kind)
{
    if (refuseWhileScanning()) {
        return false;
    }
    requestedKind = kind;
    state = State::CheckingForUpdate;
    checkForUpdate();
    return true;
}

void ScanSession::checkForUpdate()
{
    if (!preScanCheckEnabled) {
        startPendingScan();
        return;
    }
    // The update part is made once and reused, so its signals are connected only once across
    // scans.
    if (!preScanUpdate) {
        preScanUpdate = std::make_unique<PreScanUpdate>(scanContext);
        connect(preScanUpdate.get(), &PreScanUpdate::stepChanged, this, &ScanSession::preScanUpdateStep);
        connect(preScanUpdate.get(), &PreScanUpdate::ended, this, &ScanSession::preScanUpdateEnded);
    }
    // The delay is applied at each start, so a change made between scans takes effect.
    preScanUpdate->setCompletionDelay(updateCompletionDelay);
    preScanUpdate->start();
}

void ScanSession::preScanUpdateStep(ScanProgress::UpdateStep step, double percent)
{
    currentProgress.updateStep = step;
    // blockButtonsWhileScanning emits progressChanged itself, so this step returns before the
    // second emit.
    if (step == ScanProgress::UpdateStep::Contacting) {
        blockButtonsWhileScanning();
        return;
    }
    if (step == ScanProgress::UpdateStep::Downloading) {
        currentProgress.updateWindowShown = true;
        currentProgress.updateProgress = percent;
    }
    emit progressChanged();
}

void ScanSession::preScanUpdateEnded(ScanProgress::UpdateStep step, const QString& failure)
{
    currentProgress.updateStep = step;
    currentProgress.updateFailure = failure;
    currentProgress.updateWindowShown = false;
    currentProgress.updateProgress = 0;
    emit progressChanged();
    // stopScan leaves CheckingForUpdate for Idle, so an update that ends after being stopped
    // starts no scan.
    if (state == State::CheckingForUpdate) {
        startPendingScan();
    }
}

void ScanSession::startPendingScan()
{
    // Any kind but Full begins the quick scan.
    if (requestedKind == ScanOutcome::Kind::Full) {
        beginFullScan();
    } else {
        beginQuickScan();
    }
}

bool ScanSession::beginQuickScan()
{
    // A start while a scan runs would empty the running scan's lists and then be dropped: it is
    // refused before anything changes.
    if (state == State::Running || table.isRemoving() || state == State::ChoosingTarget) {
        emit scanRefused(table.isRemoving() ? u"Detected items are being removed."_s
                                                   : u"A scan is already running."_s);
        return false;
    }
    state = State::Idle;
    resetForScan(ScanOutcome::Kind::Quick);
    currentProgress.phase = ScanProgress::Phase::RulesRunning;
    emit rowsChanged();
    openRulesAndScan();
    // The scan may have ended already, when it could not start.
    if (state == State::Running) {
        blockButtonsWhileScanning();
        emit scanStarted();
    }
    emit progressChanged();
    return true;
}

void ScanSession::openRulesAndScan()
{
    // A failed start ends through rulePassEnded, which for a quick scan calls endScan, so the
    // state is Idle again when control returns here.
    if (!rules.start(run)) {
        endWithDatabaseError(u"it is being opened already"_s);
    }
}

void ScanSession::rulePassFinished()
{
    // rulePassCompleted feeds the outcome's rulePassRan for every kind; rulePassDone is only the
    // full scan's half of the join with the engine.
    rulePassCompleted = true;
    if (runningKind == ScanOutcome::Kind::Full) {
        rulePassDone = true;
        completeWhenBothDone();
    } else if (runningKind == ScanOutcome::Kind::Quick) {
        endScan(QString(), false);
    }
}

void ScanSession::rulePassEnded(const QString& problem, const QString& headline)
{
    // Quick and folder scans both end here with the problem as the scan's error.
    if (runningKind == ScanOutcome::Kind::Full) {
        // The engine goes on; the scan ends with its results and says the rules could not run.
        rulePassFailed(problem, headline);
    } else {
        endScan(problem, false, headline);
    }
}

void ScanSession::rulePassFailed(const QString& problem, const QString& headline)
{
    rulePassDone = true;
    rulePassProblem = problem;
    rulePassHeadline = headline;
    completeWhenBothDone();
}

void ScanSession::scanItem(RuleItem& item)
{
    rules.evaluate(run, item);
    showDetectionCount();
}

void ScanSession::setRuleCount(qint64 count)
{
    // The rule pass of a full scan runs silently beside the engine.
    if (runningKind != ScanOutcome::Kind::Quick) {
        return;
    }
    currentProgress.progressMaximum = static_cast<double>(count);
    emit progressChanged();
}

void ScanSession::threatEntryStarted()
{
    // The rule pass of a full scan runs silently beside the engine.
    if (runningKind != ScanOutcome::Kind::Quick) {
        return;
    }
    // The percentage shown is that of the rules done before this one.
    const auto maximum = static_cast<qint32>(currentProgress.progressMaximum);
    currentProgress.percent = maximum == 0 ? 0.0 : currentProgress.progressValue / maximum * 100.0;
    currentProgress.progressValue += 1;
    emit progressChanged();
}

void ScanSession::showDetectionCount()
{
    // The rule pass of a full scan runs silently beside the engine.
    if (runningKind != ScanOutcome::Kind::Quick) {
        return;
    }
    currentProgress.detectionCount = run->detections.count();
    emit progressChanged();
}

bool ScanSession::stopScan()
{
    // No run has started yet, so nothing is cancelled. The outcome is replaced by an empty,
    // stopped one, so the previous scan's results are not reported as this one's.
    if (state == State::CheckingForUpdate) {
        // Stopped during the pre-scan update: the update is abandoned and no scan starts.
        state = State::Idle;
        if (preScanUpdate) {
            preScanUpdate->cancel();
        }
        currentProgress.updateWindowShown = false;
        lastOutcome = ScanOutcome();
        lastOutcome.stopped = true;
        showIdle();
        emit progressChanged();
        emit scanEnded();
        return true;
    }
    // Idle and ChoosingTarget both return false here.
    if (state != State::Running) {
        return false;
    }
    // The token is cancelled first, so a worker waiting on the main thread gives up before the
    // engine step waits for it.
    run->token.cancel();
    engineStep.end();
    endScan(QString(), true);
    return true;
}

void ScanSession::endWithDatabaseError(const QString& reason)
{
    rulePassEnded(u"The malware database could not be opened: "_s + reason, u"The malware database could not be opened."_s);
}

ScanOutcome ScanSession::outcomeOfRun(const QString& error, bool stopped, const QString& headline) const
{
    const ScanProblems::Summary problems = run->problems.summary();
    ScanOutcome outcome;
    // Full and folder scans both count as engine scans.
    const bool engineScan = runningKind != ScanOutcome::Kind::Quick;
    outcome.kind = runningKind;
    outcome.target = engineScan ? engineStep.target() : QString();
    // A full scan stopped after its rules went through still reports that the rule pass did not
    // run.
    outcome.rulePassRan = rulePassCompleted && !stopped;
    outcome.engineRan =
        engineScan && engineDone && engineStep.problem().isEmpty() && engineStep.failure().isEmpty() && !stopped;
    outcome.stopped = stopped;
    outcome.error = error;
    outcome.headline = headline;
    // The parts' own errors are reported only when the scan ended without an error and was not
    // stopped.
    if (error.isEmpty() && !stopped) {
        outcome.rulePassError = rulePassProblem;
        outcome.rulePassHeadline = rulePassHeadline;
        outcome.engineError = engineStep.failure();
        outcome.engineHeadline = engineStep.failure().isEmpty() ? QString() : u"The scan engine failed."_s;
    }
    outcome.refused = problems.refused;
    outcome.unreadable = problems.unreadable;
    outcome.timedOut = problems.timedOut;
    outcome.ruleErrors = problems.ruleErrors;
    outcome.tooLarge = problems.tooLarge;
    outcome.tooDeep = problems.tooDeep;
    outcome.leftOutByType = engineScan ? engineStep.filesLeftOutByType() : 0;
    outcome.fromCache = problems.fromCache + (engineScan ? engineStep.filesFromCache() : 0);
    outcome.skipped = problems.skipped;
    outcome.invalidRules = problems.invalidRules;
    outcome.unknownRules = problems.unknownRules;
    outcome.tooLargeForYara = problems.tooLargeForYara;
    outcome.userRuleFiles = problems.userRuleFiles;
    outcome.locationsRead = problems.locationsRead;
    // An error leaves the detections and allowed items empty, even when the run found some.
    if (error.isEmpty()) {
        outcome.detections = run->detections.detections();
        outcome.allowed = run->detections.allowed();
        // What the last complete scan like this one did not report is new: decided here, once.
        if (previousDetections) {
            for (const Detection& detection : std::as_const(outcome.detections)) {
                const QString key = ScanHistory::detectionKey(QString(detection.path()).replace(u"//"_s, u"/"_s),
                                                              detection.threatName().trimmed());
                if (!previousDetections->contains(key)) {
                    outcome.fresh.insert(key);
                }
            }
        }
    }
    return outcome;
}

void ScanSession::endScan(const QString& error, bool stopped, const QString& headline)
{
    // Whatever a worker of this scan still records from now on is dropped.
    run->detections.close();
    state = State::Idle;
    rules.end();
    engineStep.end();
    lastOutcome = outcomeOfRun(error, stopped, headline);

    // The table is only given an outcome that has detections and no error.
    if (!lastOutcome.detections.isEmpty() && error.isEmpty()) {
        table.showOutcome(lastOutcome);
    }
    showIdle();
    emit progressChanged();
    emit scanEnded();
}

void ScanSession::showIdle()
{
    // The maximum, line count, removal and update fields keep their values; unblockButtons emits
    // progressChanged too.
    currentProgress.detectionCount = 0;
    currentProgress.phase = ScanProgress::Phase::Ready;
    currentProgress.scannedPath = QString();
    currentProgress.percent = 0;
    currentProgress.progressValue = 0;
    unblockButtons();
}

void ScanSession::blockButtonsWhileScanning()
{
    currentProgress.buttonsEnabled = false;
    emit progressChanged();
}

void ScanSession::unblockButtons()
{
    currentProgress.buttonsEnabled = true;
    emit progressChanged();
}
