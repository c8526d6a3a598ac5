// The full and folder scans with the external engine: the target chosen, the engine started and
// its output read and classified, the files counted for the progress, the end.
#include "scan/ScanSession.h"
#include "scan/EngineServiceScan.h"
#include "scan/ScanRecording.h"

#include "base/PathText.h"
#include "platform/SystemLog.h"
#include "appdata/AllowList.h"
#include "platform/ScannedTree.h"
#include "database/DatabaseStore.h"
#include "platform/FolderAccess.h"
#include "platform/AncestorFolderFilter.h"

#include <QDir>
#include <QPointer>
#include <QUrl>

using namespace Qt::StringLiterals;

void ScanSession::setAllowedDetections()
{
    // The allow-list as it is when the scan starts. A list that cannot be read allows nothing:
    // every detection is shown.
    QString problem;
    AllowMatcher allowed = AllowList(scanContext.process.applicationDataFolder).matcher(run->tree.root(), &problem);
    if (!problem.isEmpty() && !scanContext.process.applicationDataFolder.isEmpty()) {
        SystemLog::write(u"The allow-list could not be read: "_s + problem);
    }
    if (allowed.isEmpty()) {
        return;
    }
    run->detections.setAllowedTest([tree = &run->tree, allowed = std::move(allowed),
                                    home = realHomeFolder()](const QString& path, const QString& threatName) {
        return allowed.allows(*tree, RemovalJob::normalised(path, home).path, threatName);
    });
}

void ScanSession::resetForScan(ScanOutcome::Kind kind)
{
    runningKind = kind;
    startedAt = QDateTime::currentDateTimeUtc();
    historyId = 0;
    {
        // What the last complete scan like this one found: what it did not is new.
        QString unread;
        previousDetections = ScanHistory(scanContext.process.applicationDataFolder)
                                 .previousDetections(ScanRecording::kindName(kind), scanContext.locations.root(), &unread);
    }
    currentProgress.outcomeShown = false;
    currentProgress.undeletableNoticeShown = false;
    currentProgress.linesRead = 0;
    currentProgress.percent = 0;
    currentProgress.progressValue = 0;
    currentProgress.progressMaximum = 0;
    run = std::make_shared<ScanRun>(++lastScanId, scanContext);
    setAllowedDetections();
    state = State::Running;
    lastOutcome = ScanOutcome();
    table.beginScan(run, kind);
    handOver = QString();
    engineDone = false;
    engineIsProcess = false;
    countDone = false;
    unsplittable.clear();
    deeperThanEngine.clear();
    rulePassDone = false;
    rulePassProblem.clear();
    rulePassHeadline.clear();
    rulePassCompleted = false;
    engineProblem.clear();
    engineNotStarted = false;
    engineFailure.clear();
    processed = 0;
    resultLines = 0;
    itemLines = 0;
    unreadableLines = 0;
    limitLines = 0;
    engineDetections = 0;
    refusedDetections = 0;
}

bool ScanSession::startFullScan()
{
    return startAfterUpdateCheck(ScanOutcome::Kind::Full);
}

QStringList ScanSession::fullScanChoices() const
{
    // "/", the parent of the home folder and the home folder, of the scanned system.
    const QString home = realHomeFolder();
    if (home.isEmpty()) {
        return {};
    }
    const AncestorFolderFilter delegate(QUrl::fromLocalFile(home));
    QStringList choices;
    for (const QString& folder : {scanContext.locations.underRoot(u"/"_s),
                                  QDir::cleanPath(home + u"/.."_s), QDir::cleanPath(home)}) {
        if (!choices.contains(folder) && delegate.panel(nullptr, QUrl::fromLocalFile(folder))) {
            choices.append(folder);
        }
    }
    return choices;
}

bool ScanSession::beginFullScan()
{
    if (state == State::Running || table.isRemoving() || state == State::ChoosingTarget) {
        emit scanRefused(table.isRemoving() ? u"Detected items are being removed."_s
                                                   : u"A scan is already running."_s);
        return false;
    }
    state = State::Idle;
    const QStringList choices = fullScanChoices();
    if (!openPanel || choices.isEmpty()) {
        unblockButtons();
        return false;
    }
    chooseTarget([this, choices](OpenPanel::Choice choice) { openPanel->askForFolder(choices, choices.last(), choice); },
                 [this, choices](const QString& chosen) {
                     if (!choices.contains(chosen)) {
                         return false;
                     }
                     beginEngineScan(chosen, true);
                     return true;
                 });
    return state == State::ChoosingTarget || state == State::Running;
}

bool ScanSession::startFolderScan()
{
    if (refuseWhileScanning() || !openPanel) {
        return false;
    }
    chooseTarget([this](OpenPanel::Choice choice) { openPanel->askForItem(realHomeFolder(), choice); },
                 [this](const QString& chosen) {
                     beginEngineScan(chosen, false);
                     return true;
                 });
    return state == State::ChoosingTarget || state == State::Running;
}

void ScanSession::chooseTarget(const std::function<void(OpenPanel::Choice)>& ask,
                               std::function<bool(const QString&)> begin)
{
    // The panel answers now or when its dialog closes; the session may be gone by then.
    state = State::ChoosingTarget;
    QPointer<ScanSession> self(this);
    ask([self, begin = std::move(begin)](std::optional<QString> chosen) {
        if (!self || self->state != State::ChoosingTarget) {
            return;
        }
        self->state = State::Idle;
        const QString target =
            chosen && !chosen->isEmpty()
                ? QDir::cleanPath(QDir::isAbsolutePath(*chosen) ? *chosen : QDir::current().absoluteFilePath(*chosen))
                : QString();
        // Cancelled: no scan ran, and the last scan's results stay.
        if (target.isEmpty() || !begin(target)) {
            self->unblockButtons();
        }
    });
}

void ScanSession::beginEngineScan(const QString& target, bool full)
{
    resetForScan(full ? ScanOutcome::Kind::Full : ScanOutcome::Kind::Folder);
    rulePassDone = !full;
    currentProgress.view = ScanProgress::View::Scan;
    emit rowsChanged();
    blockButtonsWhileScanning();

    if (full) {
        // The rule pass runs beside the engine, silently, with access to the home folder; the
        // question, when there is one, never holds the engine back.
        const std::shared_ptr<FolderAccess> access = FolderAccess::fileAccess(scanContext, run->token);
        const QString home = realHomeFolder();
        (void)access->persistPermissionPath(home);
        const quint64 scanId = run->id;
        QPointer<ScanSession> self(this);
        FolderAccess::request(access, home, false, [self, scanId, home](bool granted, const QString&) {
            if (!self || !self->isCurrentScan(scanId)) {
                return;
            }
            if (granted) {
                self->openRulesAndScan();
            } else {
                self->run->problems.addRefused(home);
                self->rulePassDone = true;
                self->completeWhenBothDone();
            }
        });
    }
    if (state != State::Running) {
        return;
    }
    currentProgress.phase = ScanProgress::Phase::MappingDisc;
    currentProgress.percent = 0;
    startEngine(target);

    // The files are counted beside the engine; the bar follows the engine once they are.
    const quint64 scanId = run->id;
    const CancellationToken token = run->token;
    countingThread.start(token, [this, target, token, scanId] {
        QStringList lineBreaks;
        QStringList tooDeep;
        const qint64 counted = countFiles(target, &token, &lineBreaks, &tooDeep);
        if (!token.isCancelled()) {
            QMetaObject::invokeMethod(
                this, [this, scanId, counted, lineBreaks, tooDeep] { filesCounted(scanId, counted, lineBreaks, tooDeep); },
                Qt::QueuedConnection);
        }
    });
    emit progressChanged();
}

qint64 ScanSession::countFiles(const QString& path, const CancellationToken* cancel, QStringList* lineBreaks,
                               QStringList* tooDeep)
{
    const qint64 counted =
        ScannedTree(u"/"_s).countFilesBelow(path, cancel, lineBreaks, tooDeep, EngineOutput::folderDepth);
    if (tooDeep) {
        tooDeep->removeIf([](const QString& file) { return EngineServiceScan::isExcluded(file); });
    }
    return counted;
}

void ScanSession::filesCounted(quint64 scanId, qint64 counted, const QStringList& lineBreaks, const QStringList& tooDeep)
{
    if (!isCurrentScan(scanId)) {
        return;
    }
    countingThread.finishWork(run->token);
    countDone = true;
    unsplittable = lineBreaks;
    deeperThanEngine = tooDeep;
    currentProgress.progressValue = 0;
    currentProgress.progressMaximum = static_cast<double>(counted);
    currentProgress.phase = ScanProgress::Phase::EngineLoading;
    currentProgress.systemSignaturesLoading = systemSignatures && !EngineProcess::systemSignatureFolder().isEmpty();
    filesAreCounted = true;
    emit progressChanged();
    completeWhenBothDone();
}

void ScanSession::startEngine(const QString& path)
{
    scannedTarget = path;
    reader = std::make_unique<EngineOutput>(path);
    currentProgress.linesRead = 0;
    filesAreCounted = false;
    currentProgress.detectionCount = 0;
    currentProgress.phase = ScanProgress::Phase::MappingDisc;

    const DatabaseStore store = DatabaseStore::of(scanContext);
    const QString program = EngineProcess::executable(scanContext.process.engineProgram, store.shippedData());
    if (usesEngineService()) {
        const EngineService service = engineService();
        if (service.isInstalled()) {
            startEngineService(path, service);
            return;
        }
        if (program.isEmpty()) {
            const quint64 scanId = run->id;
            QTimer::singleShot(0, this, [this, scanId] {
                if (isCurrentScan(scanId)) {
                    engineEnded(EngineProcess::notStarted, u"The scan engine could not be started: neither clamd nor clamscan was found "
                                    "(Debian: apt-get install clamav-daemon clamav)"_s);
                }
            });
            return;
        }
        noticeOnce(u"clamd (the engine kept loaded) is not installed: this scan uses clamscan, which loads the "
                   "signatures again for every scan (Debian: apt-get install clamav-daemon)"_s);
    }

    startEngineProcess(path, program);
}

void ScanSession::fallBackToEngineProcess(const QString& path, const QString& reason)
{
    const DatabaseStore store = DatabaseStore::of(scanContext);
    const QString program = EngineProcess::executable(scanContext.process.engineProgram, store.shippedData());
    if (program.isEmpty()) {
        engineEnded(EngineProcess::notStarted, u"The scan engine could not be started: "_s + reason);
        return;
    }
    noticeOnce(u"The engine kept loaded could not be started (%1): this scan uses clamscan"_s.arg(reason));
    startEngineProcess(path, program);
}

void ScanSession::startEngineProcess(const QString& path, const QString& program)
{
    const DatabaseStore store = DatabaseStore::of(scanContext);
    // A new engine for every scan; one still ending from a stopped scan goes now.
    engineIsProcess = true;
    engine = std::make_unique<EngineProcess>();
    connect(engine.get(), &EngineProcess::output, this, &ScanSession::engineOutput);
    connect(engine.get(), &EngineProcess::ended, this, &ScanSession::engineEnded);
    // The engine's temporary files go into the store's own work folder, never through a link.
    (void)store.ensureFolder(store.workFolder());
    const QString second = systemSignatures ? EngineProcess::systemSignatureFolder() : QString();
    engine->start(program, EngineProcess::arguments(store.workFolder() + u'/', store.engineFolder() + u'/', second,
                                                     path, engineSizeLimit()));
}

void ScanSession::engineOutput(const QByteArray& chunk)
{
    if (state != State::Running || !reader) {
        return;
    }
    for (const EngineOutput::Line& line : reader->feed(chunk)) {
        handleEngineLine(line);
    }
    if (reader->hasOverflowed() && engine) {
        // Output that cannot be read line by line is no scan: the engine is stopped, and its end
        // reports the failure.
        engine->stop();
    }
    currentProgress.detectionCount = run->detections.count();
    emit progressChanged();
}

void ScanSession::handleEngineLine(const EngineOutput::Line& line)
{
    ++processed;
    if (line.kind != EngineOutput::Kind::Other) {
        ++itemLines;
    }
    currentProgress.linesRead = processed;
    if (filesAreCounted) {
        currentProgress.progressValue = static_cast<double>(processed);
        const auto maximum = static_cast<qint32>(currentProgress.progressMaximum);
        if (maximum != 0) {
            const double percent = static_cast<double>(processed) / maximum * 100.0;
            if (percent < 99.99) {
                currentProgress.percent = percent;
            }
        }
    }
    switch (line.kind) {
    case EngineOutput::Kind::Clean:
        currentProgress.phase = ScanProgress::Phase::Scanning;
        currentProgress.scannedPath = line.path;
        ++resultLines;
        run->problems.addLocationRead();
        break;
    case EngineOutput::Kind::Detection:
        ++resultLines;
        ++engineDetections;
        lastEngineRecord = line.record;
        run->detections.appendRecord(line.record, line.path.size(), run->tree.identity(line.path));
        run->problems.addLocationRead();
        break;
    case EngineOutput::Kind::Skipped:
        ++resultLines;
        run->problems.addLocationRead();
        break;
    case EngineOutput::Kind::Unreadable:
        ++unreadableLines;
        run->problems.addUnreadable(line.path);
        break;
    case EngineOutput::Kind::TooLarge:
    case EngineOutput::Kind::TooDeep:
    case EngineOutput::Kind::TimedOut:
        // Not read whole: named, never clean.
        ++resultLines;
        ++limitLines;
        if (line.kind == EngineOutput::Kind::TooLarge) {
            run->problems.addTooLarge(line.path);
        } else if (line.kind == EngineOutput::Kind::TooDeep) {
            run->problems.addTooDeep(line.path);
        } else {
            run->problems.addTimedOut(u"the engine on "_s + line.path);
        }
        break;
    case EngineOutput::Kind::Refused:
        ++refusedDetections;
        break;
    case EngineOutput::Kind::Other:
        break;
    }
}

void ScanSession::engineEnded(int exitCode, const QString& problem)
{
    if (state != State::Running || !reader) {
        return;
    }
    for (const EngineOutput::Line& line : reader->finish()) {
        handleEngineLine(line);
    }
    engineDone = true;
    // An engine that could not start, or failed without a word about any item of the target, did
    // not scan. One that failed after it named some (killed, "scan aborted") leaves what it found,
    // and the scan failed. Only a status the unreadable items it named explain, with nothing said
    // on standard error, is no failure: those items are named.
    const bool explained = exitCode == 2 && unreadableLines > 0 && engineIsProcess && engine && engine->saidNothing();
    if (!problem.isEmpty() && itemLines == 0) {
        engineProblem = problem;
        engineNotStarted = exitCode == EngineProcess::notStarted;
    } else if (!problem.isEmpty() && !explained) {
        engineFailure = u"The scan engine failed after %1 of its files: %2"_s.arg(itemLines).arg(problem);
    }
    if (reader->hasOverflowed()) {
        engineProblem = u"the engine wrote a line longer than %1 MB; its output cannot be read"_s.arg(
            EngineOutput::maximumLineLength >> 20);
    } else if (exitCode == 1 && engineDetections == 0 && limitLines == 0 && engineProblem.isEmpty()) {
        // The engine says it found something, yet no line names a file that can be shown (or
        // removed): that is never "clean".
        engineProblem = refusedDetections > 0
                            ? u"the engine reported a detection that names no file inside %1"_s.arg(scannedTarget)
                            : u"the engine reported a detection without naming it"_s;
    }
    completeWhenBothDone();
}

void ScanSession::completeWhenBothDone()
{
    if (state != State::Running || !engineDone || !rulePassDone || (engineIsProcess && !countDone)) {
        return;
    }
    if (engineIsProcess) {
        // Never given to the engine process: not scanned, and named so.
        for (const QString& path : std::as_const(unsplittable)) {
            run->problems.addUnreadable(path);
        }
        // Left out by its walk, which says nothing of them.
        for (const QString& path : std::as_const(deeperThanEngine)) {
            run->problems.addTooDeep(path);
        }
    }
    scanCompleted();
}

void ScanSession::scanCompleted()
{
    if (!engineProblem.isEmpty()) {
        if (engineNotStarted) {
            endScan(engineProblem, false, u"The scan engine could not be started."_s);
        } else {
            endScan(u"The scan engine failed: "_s + engineProblem, false, u"The scan engine failed."_s);
        }
        return;
    }
    endScan(QString(), false);
}
