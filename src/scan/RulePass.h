#pragma once

#include "base/ThreadOperation.h"
#include "database/ThreatEntry.h"
#include "platform/ScanContext.h"
#include "scan/ApplicationChecks.h"
#include "scan/ScanRun.h"

#include <QObject>
#include <QString>

#include <memory>

struct RuleItem;

// The rule pass of the quick and full scans: the rules read (the store's encrypted database, or a
// plain rule document) as a job on a worker, then every rule evaluated on another, and the checks
// of installed applications (rule types 7 and 8) on threads of their own. Lives on the main
// thread; one run at a time, and whatever a worker of an ended run still posts is dropped.
class RulePass : public QObject, private ApplicationChecks {
    Q_OBJECT

public:
    explicit RulePass(ScanContext context, QObject* parent = nullptr);
    // Cancels and waits for every worker (the rule pass first: it starts the application checks).
    ~RulePass() override;

    // Reads a plain rule document instead of the store's encrypted database.
    void setRulesDocument(const QString& path) { rulesDocument = path; }
    // Starts the pass for `run`, whose detections and problems take what the rules find; false
    // (and nothing started) while the rules are still being read for the run before.
    bool start(std::shared_ptr<ScanRun> run);
    // Starts reading the rules again for the current run; false while they are being read.
    bool openDatabase();
    // The scan ended or was stopped: nothing this pass still says counts.
    void end() { active = false; }
    // Evaluates one rule item on the calling thread, into `run`.
    void evaluate(const std::shared_ptr<ScanRun>& run, RuleItem& item);

signals:
    // The pass begins with `count` threat entries; one begins; one of its items was evaluated.
    void ruleCount(qint64 count);
    void entryStarted();
    void itemEvaluated();
    // Every rule ran.
    void finished();
    // The pass could not run (the database could not be opened) or a list it needs could not
    // be opened: why, and the same in one line.
    void failed(const QString& problem, const QString& headline);

private:
    bool startCertificateCheck(const std::shared_ptr<ScanRun>& scan) override;
    bool startBundleCheck(const std::shared_ptr<ScanRun>& scan) override;
    void waitForApplicationChecks() override;

    bool isCurrent(quint64 id) const { return active && run && run->id == id; }
    void databaseRead(quint64 id, const QList<ThreatEntry>& entries);
    void databaseFailed(quint64 id, const QString& reason);
    void passFinished(quint64 id);
    void failToOpen(const QString& reason);

    ScanContext context;
    QString rulesDocument;
    std::shared_ptr<ScanRun> run;
    bool active = false;
    ThreadOperation databaseThread;
    ThreadOperation rulePassThread;
    ThreadOperation certificateThread;
    ThreadOperation bundleThread;
};
