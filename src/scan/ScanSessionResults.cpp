// The results of a scan: rows, selection, removal, export, and the hand-over of what could not
// be removed.
#include "scan/ScanSession.h"

#include "base/FileContent.h"
#include "base/PathText.h"
#include "quarantine/AllowList.h"

#include <QSet>

using namespace Qt::StringLiterals;

void ScanSession::addResultRow(const QString& record)
{
    addResultRow(Detection{record, -1});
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
    emit rowsChanged();
}

QString ScanSession::cellText(const QString& column, qsizetype row) const
{
    if (row < 0 || row >= rows.size()) {
        return QString();
    }
    if (column == u"file"_s) {
        return rows.at(row).identifiedFile;
    }
    if (column == u"malware"_s) {
        return rows.at(row).allowed ? rows.at(row).malwareName + u" (allowed)"_s : rows.at(row).malwareName;
    }
    return QString();
}

std::optional<QString> ScanSession::clickedPath(qsizetype row) const
{
    const QList<Detection> records = run->detections.detections();
    if (row < 0 || row >= records.size()) {
        return std::nullopt;
    }
    // The row's path as the row was built, but without collapsing "//": removal does that. A
    // record without a colon keeps the path of the row clicked before.
    const Detection& detection = records.at(row);
    return detection.pathEnd() >= 0 ? detection.path() : infectedPath;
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
    return permanentRemoval || scanContext.defaults->stringForKey(u"removal"_s) == u"delete"_s;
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
    const QString home = realHomeFolder();
    QSet<QString> allowedPaths;
    for (ResultRow& row : rows) {
        if (row.allowed || !selected.contains(row.identifiedFile)) {
            continue;
        }
        if (!list.add(run->tree, RemovalJob::normalised(row.identifiedFile, home).path, row.malwareName, problem)) {
            break;
        }
        row.allowed = true;
        allowedPaths.insert(row.identifiedFile);
    }
    // Allowed rows stay in view, marked, and leave every removal.
    removeAllPaths.removeIf([&](const QString& path) { return allowedPaths.contains(path); });
    selected.removeIf([&](const QString& path) { return allowedPaths.contains(path); });
    const auto allowedNow = [&](const Detection& detection) {
        return allowedPaths.contains(QString(detection.path()).replace(u"//"_s, u"/"_s));
    };
    for (const Detection& detection : std::as_const(lastOutcome.detections)) {
        if (allowedNow(detection)) {
            lastOutcome.allowed.append(detection);
        }
    }
    lastOutcome.detections.removeIf(allowedNow);
    emit rowsChanged();
    emit progressChanged();
    return allowedPaths.size();
}

bool ScanSession::removeAll(QObject* /*sender*/)
{
    const QString home = realHomeFolder();
    QList<RemovalTarget> targets;
    for (const QString& path : std::as_const(removeAllPaths)) {
        targets.append(RemovalJob::normalised(path, home));
    }
    return startRemoval(std::move(targets), true);
}

bool ScanSession::removeSelected(QObject* /*sender*/)
{
    const QString home = realHomeFolder();
    QList<RemovalTarget> targets;
    QSet<QString> seen;
    for (const QString& path : std::as_const(selected)) {
        if (!seen.contains(path)) {
            seen.insert(path);
            targets.append(RemovalJob::normalised(path, home));
        }
    }
    return startRemoval(std::move(targets), false);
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
        // Nothing may be called deleted that was never tried: the alert says which it was.
        successAlertShown = report.notRemoved.isEmpty() && report.notQuarantined.isEmpty();
        emit removalAlert(report);
    }
}

void ScanSession::removalAlertClosed()
{
    if (!successAlertShown) {
        return;
    }
    successAlertShown = false;
    requestReviewIfUnanswered();
    showView(ScanProgress::View::Status);
}

Result ScanSession::exportPaths(const QString& destination) const
{
    // Each path as its bytes on disk, so a name in any encoding comes back as it is.
    QByteArray text;
    for (qsizetype i = 0; i < removeAllPaths.size(); ++i) {
        if (i > 0) {
            text.append('\n');
        }
        text.append(PathText::toNative(removeAllPaths.at(i)));
    }
    return FileContent::writeUserFile(destination, text);
}

void ScanSession::closeResults(QObject* /*sender*/)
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
    if (scanContext.defaults->stringForKey(u"askReview"_s).isEmpty()) {
        emit reviewRequested();
    }
}

void ScanSession::clearResultMessage()
{
    currentProgress.outcomeShown = false;
    emit progressChanged();
}
