// Opening the rule database and handing it to the loader.
#include "scan/ScanSession.h"

#include "database/DatabaseStore.h"
#include "scan/RuleDatabaseJob.h"

using namespace Qt::StringLiterals;

// Starts the loader on the database thread for the current run. Both of its signals are queued, so
// these slots run on the session's own thread, and each one carries the scan id that the job was
// given.
bool ScanSession::openRuleDatabase()
{
    const std::shared_ptr<ScanRun> scan = run;
    auto job = std::make_shared<RuleDatabaseJob>(
        RuleDatabaseJob::Parameters{scan->id, rulesDocument, DatabaseStore::of(scanContext).malwareDatabase()});
    connect(job.get(), &RuleDatabaseJob::rulesRead, this, &ScanSession::databaseRead, Qt::QueuedConnection);
    connect(job.get(), &RuleDatabaseJob::failed, this, &ScanSession::databaseFailed, Qt::QueuedConnection);
    return databaseThread.start(scan->token, [job] { job->run(); });
}

void ScanSession::databaseRead(quint64 scanId, const QList<ThreatEntry>& entries)
{
    // Answers for an earlier scan are dropped.
    if (!isCurrentScan(scanId)) {
        return;
    }
    databaseThread.finishWork(run->token);
    // This flag is cleared before the rules are handed over. If it is still false after
    // rulesLoaded and the scan is running, the scan ends with databaseProblem.
    rulesDelivered = false;
    rulesLoaded(entries);
    if (!rulesDelivered && isScanning()) {
        endWithDatabaseError(databaseProblem);
    }
}

void ScanSession::databaseFailed(quint64 scanId, const QString& reason)
{
    if (!isCurrentScan(scanId)) {
        return;
    }
    databaseThread.finishWork(run->token);
    endWithDatabaseError(reason);
}
