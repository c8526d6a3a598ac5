#pragma once

#include "database/ThreatEntry.h"
#include "scan/ContentIndex.h"
#include "scan/RuleEvaluator.h"
#include "scan/ScanRun.h"

#include <QList>
#include <QObject>

#include <memory>

// The rule pass of a scan: every rule item of every threat entry, in document order, evaluated on
// the thread that runs the job. Progress and the end go out as queued signals carrying the scan's
// id; a cancelled run stops between items and reports no end.
class RulePassJob : public QObject {
    Q_OBJECT

public:
    RulePassJob(QList<ThreatEntry> entries, std::shared_ptr<ScanRun> run, ApplicationChecks* applications);
    // The work, on the calling thread.
    void run();

signals:
    void passStarted(quint64 scanId, qint64 entryCount);
    void entryStarted(quint64 scanId, const QString& name);
    void itemEvaluated(quint64 scanId);
    // Every item was evaluated and the application checks it started have returned.
    void passFinished(quint64 scanId);

private:
    // The YARA rules of the pass: the rule items' and the user's own, compiled once; what does
    // not compile is named in the scan's problems.
    ContentIndex::Yara compileYara() const;
    // The verdicts kept for the searches of this pass (its signatures and YARA rules); none when
    // the account keeps none.
    std::unique_ptr<VerdictCache> keptVerdicts(const QList<QByteArray>& signatures, const ContentIndex::Yara& yara) const;

    QList<ThreatEntry> entries;
    std::shared_ptr<ScanRun> scan;
    ApplicationChecks* applications;
};
