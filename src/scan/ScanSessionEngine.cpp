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
#include <QFileInfo>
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
                                    home = ruleLocations().realHomeFolder()](const QString& path, const QString& threatName) {
        return allowed.allows(*tree, RemovalJob::normalised(path, home).path, threatName);
    });
}

void ScanSession::resetForScan(ScanOutcome::Kind kind)
{
    runningKind = kind;
    startedAt = QDateTime::currentDateTimeUtc();
    {
        // What the last complete scan like this one found: what it did not is new.
        QString unread;
        previousDetections = ScanHistory(scanContext.process.applicationDataFolder)
                                 .previousDetections(ScanRecording::kindName(kind), scanContext.locations.root(), &unread);
    }
    currentProgress.linesRead = 0;
    currentProgress.percent = 0;
    currentProgress.progressValue = 0;
    currentProgress.progressMaximum = 0;
    run = std::make_shared<ScanRun>(++lastScanId, scanContext);
    setAllowedDetections();
    state = State::Running;
    lastOutcome = ScanOutcome();
    table.beginScan(run, kind);
    engineDone = false;
    rulePassDone = false;
    rulePassProblem.clear();
    rulePassHeadline.clear();
    rulePassCompleted = false;
}

bool ScanSession::startFullScan()
{
    return startAfterUpdateCheck(ScanOutcome::Kind::Full);
}

QStringList ScanSession::fullScanChoices() const
{
    // "/", the parent of the home folder and the home folder, of the scanned system.
    const QString home = ruleLocations().realHomeFolder();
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
    chooseTarget([this](OpenPanel::Choice choice) { openPanel->askForItem(ruleLocations().realHomeFolder(), choice); },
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
    currentProgress.choosingTarget = true;
    emit progressChanged();
    QPointer<ScanSession> self(this);
    ask([self, begin = std::move(begin)](std::optional<QString> chosen) {
        if (!self || self->state != State::ChoosingTarget) {
            return;
        }
        self->state = State::Idle;
        self->currentProgress.choosingTarget = false;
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
    emit scanStarted();
    emit rowsChanged();
    blockButtonsWhileScanning();

    if (full) {
        // The rule pass runs beside the engine, silently, with access to the home folder; the
        // question, when there is one, never holds the engine back.
        const std::shared_ptr<FolderAccess> access = FolderAccess::fileAccess(scanContext, run->token);
        const QString home = ruleLocations().realHomeFolder();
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
    // A pipe, a device or a socket chosen by itself: the engine reads nothing of it (or would
    // wait on it), so nothing was scanned, and that is said. The scan ends as any scan does,
    // after it has started.
    if (const QFileInfo chosen(target); !full && chosen.exists() && !chosen.isFile() && !chosen.isDir()) {
        const quint64 scanId = run->id;
        QMetaObject::invokeMethod(
            this,
            [this, scanId, target] {
                if (isCurrentScan(scanId)) {
                    endScan(u"%1 is neither a file nor a folder (a pipe, a device or a socket is never scanned)"_s.arg(
                                PathText::forText(target)),
                            false, u"Nothing was scanned: not a file or a folder"_s);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    currentProgress.percent = 0;
    engineStep.start(run, target, full);
    emit progressChanged();
}

void ScanSession::completeWhenBothDone()
{
    if (state != State::Running || !engineDone || !rulePassDone) {
        return;
    }
    scanCompleted();
}

void ScanSession::scanCompleted()
{
    if (const QString& engineProblem = engineStep.problem(); !engineProblem.isEmpty()) {
        if (engineStep.notStarted()) {
            endScan(engineProblem, false, u"The scan engine could not be started."_s);
        } else {
            endScan(u"The scan engine failed: "_s + engineProblem, false, u"The scan engine failed."_s);
        }
        return;
    }
    endScan(QString(), false);
}
