#include "scan/RulePassJob.h"

RulePassJob::RulePassJob(QList<Virusi> entries, std::shared_ptr<ScanRun> run, ApplicationChecks* applications)
    : entries(std::move(entries))
    , scan(std::move(run))
    , applications(applications)
{}

void RulePassJob::run()
{
    const quint64 id = scan->id;
    emit passStarted(id, entries.size());
    RuleEvaluator evaluator(scan, applications);
    for (Virusi& entry : entries) {
        emit entryStarted(id, entry.name.value_or(QString()));
        for (Elemente& item : entry.items) {
            if (scan->token.isCancelled()) {
                return;
            }
            item.numeMalware = entry.name;
            evaluator.scanItem(item);
            emit itemEvaluated(id);
        }
    }
    // The certificate and bundle checks started by this pass record into the same scan.
    if (applications) {
        applications->waitForApplicationChecks();
    }
    if (!scan->token.isCancelled()) {
        emit passFinished(id);
    }
}
