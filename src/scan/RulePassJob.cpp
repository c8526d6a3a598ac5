#include "scan/RulePassJob.h"

RulePassJob::RulePassJob(QList<ThreatEntry> entries, std::shared_ptr<ScanRun> run, ApplicationChecks* applications)
    : entries(std::move(entries))
    , scan(std::move(run))
    , applications(applications)
{}

void RulePassJob::run()
{
    const quint64 id = scan->id;
    emit passStarted(id, entries.size());
    // Every signature of the pass is searched in one read of each file; the rules then ask in turn.
    QList<QByteArray> signatures;
    for (const ThreatEntry& entry : std::as_const(entries)) {
        for (const RuleItem& item : entry.items) {
            const std::optional<QString>& signature = item.type == 10 ? item.path : item.signature;
            const bool searches = item.type == 0 || item.type == 1 || item.type == 4 || item.type == 5 || item.type == 9 ||
                                  item.type == 10;
            if (searches && signature && !signature->isEmpty()) {
                signatures.append(signature->toUtf8());
            }
        }
    }
    ContentIndex contents(signatures);
    RuleEvaluator evaluator(scan, applications, &contents);
    for (ThreatEntry& entry : entries) {
        emit entryStarted(id, entry.name.value_or(QString()));
        for (RuleItem& item : entry.items) {
            if (scan->token.isCancelled()) {
                return;
            }
            item.threatName = entry.name;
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
