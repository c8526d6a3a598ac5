// The results of a scan: rows, selection, removal, export, and the hand-over of what could not
// be removed.
#include "scan/ScanSession.h"

#include "base/FileContent.h"
#include "base/PathText.h"
#include "appdata/AllowList.h"
#include "scan/ScanRecording.h"

#include <QSet>

using namespace Qt::StringLiterals;

void ScanSession::addResultRow(const QString& record)
{
    addResultRow(Detection{record, -1, std::nullopt});
}

void ScanSession::addResultRow(const Detection& detection)
{
    // A record is cut at its first colon unless the list knows where its path ends: a file name
    // may hold a colon, and the row's path is what remove-all deletes.
    infectedPath = detection.path();
    infectionName = detection.threatName();
    infectedPath.replace(u"//"_s, u"/"_s);
    infectionName.replace(u"//"_s, u"/"_s);
    removeAllPaths.append(infectedPath);
    rows.append(ResultRow{infectedPath, infectionName});
    addToItems(infectedPath, infectionName);
    emit rowsChanged();
}

QString ScanSession::itemKey(const QString& path) const
{
    return RemovalJob::normalised(path, realHomeFolder()).path;
}

void ScanSession::addToItems(const QString& path, const QString& threat)
{
    const QString key = itemKey(path);
    const QString name = threat.trimmed();
    if (const auto known = itemIndex.constFind(key); known != itemIndex.cend()) {
        DetectedItem& item = items[*known];
        if (!item.threats.contains(name)) {
            item.threats.append(name);
        }
        return;
    }
    itemIndex.insert(key, items.size());
    const bool isNew =
        previousDetections && !previousDetections->contains(ScanHistory::detectionKey(QString(path).replace(u"//"_s, u"/"_s), name));
    items.append(DetectedItem{path, {name}, false, isNew});
}

std::optional<SigningIdentity> ScanSession::signerOf(qsizetype row) const
{
    return row < 0 || row >= items.size() ? std::nullopt : signerOfPath(items.at(row).path);
}

std::optional<SigningIdentity> ScanSession::signerOfPath(const QString& path) const
{
    const QString onDisk = itemKey(path);
    return run->tree.contains(onDisk) ? CodeSignature::identityOfItem(run->tree, onDisk) : std::nullopt;
}

QString ScanSession::cellText(const QString& column, qsizetype row) const
{
    if (row < 0 || row >= items.size()) {
        return QString();
    }
    const DetectedItem& item = items.at(row);
    if (column == u"file"_s) {
        return shownPath(item.path);
    }
    if (column == u"malware"_s) {
        const QString names = item.threats.join(u", "_s);
        return item.allowed ? names + u" (allowed)"_s : item.isNew ? names + u" (new)"_s : names;
    }
    return QString();
}

QString ScanSession::shownPath(const QString& path) const
{
    return run->tree.contains(path) ? run->tree.systemPath(path) : path;
}

HistoryScan ScanSession::historyEntry() const
{
    return ScanRecording::historyOf(lastOutcome, scanContext.locations.root(), startedAt,
                                    QDateTime::currentDateTimeUtc(), lastOutcome.exitStatus());
}

QString ScanSession::systemRoot() const
{
    return run->tree.root();
}

std::optional<QString> ScanSession::clickedPath(qsizetype row) const
{
    if (row < 0 || row >= items.size()) {
        return std::nullopt;
    }
    return items.at(row).path;
}

void ScanSession::selectAll(bool on)
{
    selected.clear();
    if (on) {
        for (const DetectedItem& item : std::as_const(items)) {
            if (!item.allowed) {
                selected.append(item.path);
            }
        }
    }
    emit progressChanged();
}

qsizetype ScanSession::remainingThreats() const
{
    return std::count_if(items.cbegin(), items.cend(), [](const DetectedItem& item) { return !item.allowed; });
}

bool ScanSession::forgetVanished()
{
    if (state != State::Idle) {
        return false;
    }
    QSet<QString> gone;
    for (const DetectedItem& item : std::as_const(items)) {
        const QString key = itemKey(item.path);
        if (!run->tree.status(key).exists) {
            gone.insert(key);
        }
    }
    if (gone.isEmpty()) {
        return false;
    }
    dropItems(gone);
    emit rowsChanged();
    emit progressChanged();
    return true;
}

void ScanSession::dropItems(const QSet<QString>& gone)
{
    const auto isGone = [&](const QString& path) { return gone.contains(itemKey(path)); };
    items.removeIf([&](const DetectedItem& item) { return isGone(item.path); });
    itemIndex.clear();
    for (qsizetype i = 0; i < items.size(); ++i) {
        itemIndex.insert(itemKey(items.at(i).path), i);
    }
    removeAllPaths.removeIf(isGone);
    selected.removeIf(isGone);
}

bool ScanSession::isRowSelected(qsizetype row) const
{
    const std::optional<QString> path = clickedPath(row);
    return path && selected.contains(*path);
}

void ScanSession::tableRowClicked(qsizetype row)
{
    const std::optional<QString> path = clickedPath(row);
    if (!path) {
        return;
    }
    infectedPath = *path;
    if (selected.contains(infectedPath)) {
        selected.removeAll(infectedPath);
    } else {
        selected.append(infectedPath);
    }
    emit progressChanged();
}

bool ScanSession::removesPermanently() const
{
    return permanentRemoval || scanContext.defaults->removal() == Settings::Removal::Delete;
}

QuarantinePlan ScanSession::quarantinePlan() const
{
    QuarantinePlan plan;
    // No data folder: the quarantine refuses to keep anything, and nothing is removed.
    plan.dataFolder = scanContext.process.applicationDataFolder;
    plan.limits = QuarantineLimits::from(*scanContext.defaults);
    const QString home = realHomeFolder();
    for (const ResultRow& row : std::as_const(rows)) {
        plan.threats.insert(RemovalJob::normalised(row.identifiedFile, home).path, row.malwareName);
    }
    switch (runningKind) {
    case ScanOutcome::Kind::Quick:
        plan.scan = u"quick"_s;
        break;
    case ScanOutcome::Kind::Full:
        plan.scan = u"full"_s;
        break;
    case ScanOutcome::Kind::Folder:
        plan.scan = u"folder"_s;
        break;
    }
    return plan;
}

qsizetype ScanSession::allowSelected(QString* problem)
{
    if (state != State::Idle) {
        *problem = u"Wait until the scan or the removal has ended."_s;
        return 0;
    }
    AllowList list(scanContext.process.applicationDataFolder);
    QSet<QString> allowedPaths;
    QStringList allowedItems;
    bool failed = false;
    for (DetectedItem& item : items) {
        if (item.allowed || !selected.contains(item.path)) {
            continue;
        }
        // What the scan found there: only that item is allowed.
        std::optional<FileIdentity> scanned;
        for (const Detection& detection : std::as_const(lastOutcome.detections)) {
            if (detection.identity && itemKey(detection.path()) == itemKey(item.path)) {
                scanned = detection.identity;
                break;
            }
        }
        // Every name it was detected as: the engine and a rule each stay quiet about it.
        for (const QString& threat : std::as_const(item.threats)) {
            if (!list.add(run->tree, itemKey(item.path), threat, problem, scanned)) {
                failed = true;
                break;
            }
        }
        if (failed) {
            break;
        }
        item.allowed = true;
        allowedPaths.insert(itemKey(item.path));
        allowedItems.append(item.path);
    }
    // Allowed items stay in view, marked, and leave every removal.
    const auto isAllowed = [&](const QString& path) { return allowedPaths.contains(itemKey(path)); };
    removeAllPaths.removeIf(isAllowed);
    selected.removeIf(isAllowed);
    const auto allowedNow = [&](const Detection& detection) { return isAllowed(detection.path()); };
    for (const Detection& detection : std::as_const(lastOutcome.detections)) {
        if (allowedNow(detection)) {
            lastOutcome.allowed.append(detection);
        }
    }
    lastOutcome.detections.removeIf(allowedNow);
    if (!allowedItems.isEmpty()) {
        emit itemsAllowed(allowedItems);
    }
    emit rowsChanged();
    emit progressChanged();
    return allowedPaths.size();
}

QList<RemovalTarget> ScanSession::removalTargets(const QStringList& paths) const
{
    // What the scan found at each path, taken when it detected it: only that item is acted on.
    const QString home = realHomeFolder();
    QHash<QString, FileIdentity> scanned;
    for (const Detection& detection : std::as_const(lastOutcome.detections)) {
        const QString path = RemovalJob::normalised(detection.path(), home).path;
        if (detection.identity && !scanned.contains(path)) {
            scanned.insert(path, *detection.identity);
        }
    }
    // Each path once, though the engine and a rule may both have named it.
    QList<RemovalTarget> targets;
    QSet<QString> seen;
    for (const QString& path : paths) {
        RemovalTarget target = RemovalJob::normalised(path, home);
        if (!seen.contains(target.path)) {
            seen.insert(target.path);
            if (const auto found = scanned.constFind(target.path); found != scanned.cend()) {
                target.identity = *found;
            }
            targets.append(std::move(target));
        }
    }
    return targets;
}

bool ScanSession::removeAll()
{
    return startRemoval(removalTargets(removeAllPaths), true);
}

bool ScanSession::removeSelected()
{
    return startRemoval(removalTargets(selected), false);
}

bool ScanSession::startRemoval(QList<RemovalTarget> targets, bool oneRequest)
{
    if (isScanning() || state == State::Removing) {
        emit removalRefused(state == State::Removing ? u"Detected items are being removed already."_s
                                     : u"A scan is running; remove its results when it has ended."_s);
        return false;
    }
    if (targets.isEmpty()) {
        emit removalRefused(u"There is nothing to remove."_s);
        return false;
    }
    removalToken = CancellationToken();
    const quint64 removalId = ++lastRemovalId;
    auto job = std::make_shared<RemovalJob>(removalId, std::move(targets), oneRequest, scanContext,
                                            permissionRoot(), removalToken);
    if (!removesPermanently()) {
        job->keepInQuarantine(quarantinePlan());
    }
    connect(
        job.get(), &RemovalJob::progress, this,
        [this](quint64 id, qint64 done, qint64 total, qint64 items, const QString& path) {
            if (state != State::Removing || id != lastRemovalId) {
                return;
            }
            currentProgress.removalDone = done;
            currentProgress.removalTotal = total;
            currentProgress.removalPath = path;
            currentProgress.progressMaximum = static_cast<double>(total);
            currentProgress.progressValue = static_cast<double>(done);
            emit removalProgress(done, total, items, path);
            emit progressChanged();
        },
        Qt::QueuedConnection);
    connect(job.get(), &RemovalJob::finished, this, &ScanSession::removalEnded, Qt::QueuedConnection);
    if (!removalThread.start(removalToken, [job] { job->run(); })) {
        emit removalRefused(u"Detected items are being removed already."_s);
        return false;
    }
    state = State::Removing;
    currentProgress.removing = true;
    currentProgress.removalDone = 0;
    currentProgress.removalTotal = 0;
    currentProgress.removalPath = QString();
    blockButtonsWhileScanning();
    return true;
}

bool ScanSession::stopRemoval()
{
    if (state != State::Removing) {
        return false;
    }
    // The job stops between two items and reports what it did.
    removalToken.cancel();
    return true;
}

void ScanSession::removalEnded(quint64 removalId, const RemovalReport& report)
{
    if (state != State::Removing || removalId != lastRemovalId) {
        return;
    }
    removalThread.finishWork(removalToken);
    state = State::Idle;
    removalReport = report;
    lastOutcome.removal = report;
    // The undeletable list grows until the next scan; what a later removal took away (or found
    // gone) leaves it.
    for (const QString& path : report.removed + report.vanished) {
        undeletable.removeAll(path);
    }
    undeletable.append(report.undeletable);
    // What is gone leaves the results; what remains stays in view until it goes too.
    const qsizetype before = remainingThreats();
    const QStringList goneNow = report.removed + report.vanished;
    dropItems(QSet<QString>(goneNow.cbegin(), goneNow.cend()));
    const qsizetype remaining = remainingThreats();
    emit rowsChanged();
    currentProgress.removing = false;
    currentProgress.removalPath = QString();
    currentProgress.progressMaximum = 0;
    currentProgress.progressValue = 0;
    unblockButtons();
    emit removalFinished(report);

    successAlertShown = false;
    // What this removal did decides what is said.
    if (!report.undeletable.isEmpty()) {
        handOver = undeletable.join(u'\n');
        currentProgress.undeletableNoticeShown = true;
        emit progressChanged();
        emit undeletableNoticeRequested();
    } else {
        // Nothing may be called deleted that was never tried, nor everything while some remain:
        // the alert says which it was.
        successAlertShown = report.notRemoved.isEmpty() && report.notQuarantined.isEmpty() && remaining == 0;
        emit removalAlert(report, before, remaining);
    }
}

void ScanSession::removalAlertClosed()
{
    if (!successAlertShown) {
        return;
    }
    successAlertShown = false;
    showView(ScanProgress::View::Status);
    requestReviewIfUnanswered();
}

Result ScanSession::exportPaths(const QString& destination) const
{
    // Each path as its bytes on disk, so a name in any encoding comes back as it is; a path with a
    // line break or another control character is written as the results show it ("\x0A"), so
    // that no name makes a line of its own.
    QByteArray text;
    for (qsizetype i = 0; i < removeAllPaths.size(); ++i) {
        if (i > 0) {
            text.append('\n');
        }
        const QString& path = removeAllPaths.at(i);
        const QString shown = PathText::forText(path);
        text.append(shown == path ? PathText::toNative(path) : shown.toUtf8());
    }
    return FileContent::writeUserFile(destination, text);
}

void ScanSession::closeResults()
{
    showView(ScanProgress::View::Scan);
}

void ScanSession::showView(ScanProgress::View view)
{
    if (currentProgress.view == view) {
        return;
    }
    currentProgress.view = view;
    emit progressChanged();
}

void ScanSession::closeUndeletableNotice()
{
    currentProgress.undeletableNoticeShown = false;
    emit progressChanged();
}

void ScanSession::requestReviewIfUnanswered()
{
    if (!scanContext.defaults->reviewDeclined()) {
        emit reviewRequested();
    }
}

void ScanSession::clearResultMessage()
{
    currentProgress.outcomeShown = false;
    emit progressChanged();
}
