// Removing detected items: the targets with what the scan found at each, the quarantine plan, and
// the job off the main thread.
#include "scan/DetectionTable.h"

#include "scan/RuleEvaluator.h"

using namespace Qt::StringLiterals;

bool DetectionTable::removesPermanently() const
{
    return permanentRemoval || context.defaults->removal() == Settings::Removal::Delete;
}

QuarantinePlan DetectionTable::quarantinePlan() const
{
    QuarantinePlan plan;
    // No data folder: the quarantine refuses to keep anything, and nothing is removed.
    plan.dataFolder = context.process.applicationDataFolder;
    plan.limits = QuarantineLimits::from(*context.defaults);
    for (const ResultRow& row : std::as_const(rows)) {
        plan.threats.insert(itemKey(row.identifiedFile), row.malwareName);
    }
    switch (kind) {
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

QList<RemovalTarget> DetectionTable::removalTargets(const QStringList& paths) const
{
    // Each path once, though the engine and a rule may both have named it, with what the scan
    // found there when it detected it: only that item is acted on.
    const QString home = RuleEvaluator(run, nullptr).realHomeFolder();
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

bool DetectionTable::removeAll()
{
    return startRemoval(removalTargets(removeAllPaths), true);
}

bool DetectionTable::removeSelected()
{
    return startRemoval(removalTargets(selected), false);
}

bool DetectionTable::startRemoval(QList<RemovalTarget> targets, bool oneRequest)
{
    if (busy()) {
        emit removalRefused(removing ? u"Detected items are being removed already."_s
                                     : u"A scan is running; remove its results when it has ended."_s);
        return false;
    }
    if (targets.isEmpty()) {
        emit removalRefused(u"There is nothing to remove."_s);
        return false;
    }
    removalToken = CancellationToken();
    const quint64 removalId = ++lastRemovalId;
    auto job = std::make_shared<RemovalJob>(removalId, std::move(targets), oneRequest, context,
                                            RuleEvaluator(run, nullptr).permissionRoot(), removalToken);
    if (!removesPermanently()) {
        job->keepInQuarantine(quarantinePlan());
    }
    connect(
        job.get(), &RemovalJob::progress, this,
        [this](quint64 id, qint64 done, qint64 total, qint64 itemCount, const QString& path) {
            if (removing && id == lastRemovalId) {
                emit removalProgress(done, total, itemCount, path);
            }
        },
        Qt::QueuedConnection);
    connect(job.get(), &RemovalJob::finished, this, &DetectionTable::removalFinished, Qt::QueuedConnection);
    if (!removalThread.start(removalToken, [job] { job->run(); })) {
        emit removalRefused(u"Detected items are being removed already."_s);
        return false;
    }
    removing = true;
    emit removalStarted();
    return true;
}

bool DetectionTable::stopRemoval()
{
    if (!removing) {
        return false;
    }
    // The job stops between two items and reports what it did.
    removalToken.cancel();
    return true;
}

void DetectionTable::removalFinished(quint64 removalId, const RemovalReport& report)
{
    if (!removing || removalId != lastRemovalId) {
        return;
    }
    removalThread.finishWork(removalToken);
    removing = false;
    removalReport = report;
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
    emit rowsChanged();
    emit removalEnded(report, before, remainingThreats());
}
