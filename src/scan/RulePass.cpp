/*
 * Runs one scan's rule pass from the main thread. start stores the run and reads the rules on
 * databaseThread. databaseRead then starts a RulePassJob on rulePassThread, with this object as
 * its ApplicationChecks, so the job can start the certificate and bundle checks on their own
 * threads. Every worker result arrives by a queued connection tagged with the scan id, and it is
 * acted on only while that id is the current run and the pass is active. passFinished turns a
 * broken application list into failed, and otherwise emits finished.
 */
#include "scan/RulePass.h"

#include "database/DatabaseStore.h"
#include "scan/RuleDatabaseJob.h"
#include "scan/RuleEvaluator.h"
#include "scan/RulePassJob.h"

using namespace Qt::StringLiterals;

RulePass::RulePass(ScanContext scanContext, QObject* parent)
    : QObject(parent)
    , context(std::move(scanContext))
{}

RulePass::~RulePass()
{
    // Workers report to this object and call back into it: stopped before anything goes.
    active = false;
    for (ThreadOperation* operation : {&rulePassThread, &certificateThread, &bundleThread, &databaseThread}) {
        operation->cancel();
    }
    rulePassThread.wait();
    certificateThread.wait();
    bundleThread.wait();
    databaseThread.wait();
}

bool RulePass::start(std::shared_ptr<ScanRun> scanRun)
{
    run = std::move(scanRun);
    active = true;
    return openDatabase();
}

bool RulePass::openDatabase()
{
    const std::shared_ptr<ScanRun> scan = run;
    auto job = std::make_shared<RuleDatabaseJob>(
        RuleDatabaseJob::Parameters{scan->id, rulesDocument, DatabaseStore::of(context).malwareDatabase()});
    connect(job.get(), &RuleDatabaseJob::rulesRead, this, &RulePass::databaseRead, Qt::QueuedConnection);
    connect(job.get(), &RuleDatabaseJob::failed, this, &RulePass::databaseFailed, Qt::QueuedConnection);
    // Returns false, and nothing starts, while databaseThread still holds earlier work.
    return databaseThread.start(scan->token, [job] { job->run(); });
}

void RulePass::failToOpen(const QString& reason)
{
    emit failed(u"The malware database could not be opened: "_s + reason, u"The malware database could not be opened."_s);
}

void RulePass::databaseFailed(quint64 id, const QString& reason)
{
    if (!isCurrent(id)) {
        return;
    }
    // finishWork frees the thread so that a later openDatabase or start can use it.
    databaseThread.finishWork(run->token);
    failToOpen(reason);
}

void RulePass::databaseRead(quint64 id, const QList<ThreatEntry>& entries)
{
    if (!isCurrent(id)) {
        return;
    }
    databaseThread.finishWork(run->token);
    const std::shared_ptr<ScanRun> scan = run;
    auto job = std::make_shared<RulePassJob>(entries, scan, static_cast<ApplicationChecks*>(this));
    connect(
        job.get(), &RulePassJob::passStarted, this,
        [this](quint64 scanId, qint64 count) {
            if (isCurrent(scanId)) {
                emit ruleCount(count);
            }
        },
        Qt::QueuedConnection);
    connect(
        job.get(), &RulePassJob::entryStarted, this,
        [this](quint64 scanId) {
            if (isCurrent(scanId)) {
                emit entryStarted();
            }
        },
        Qt::QueuedConnection);
    connect(
        job.get(), &RulePassJob::itemEvaluated, this,
        [this](quint64 scanId) {
            if (isCurrent(scanId)) {
                emit itemEvaluated();
            }
        },
        Qt::QueuedConnection);
    connect(job.get(), &RulePassJob::passFinished, this, &RulePass::passFinished, Qt::QueuedConnection);
    // The rule pass thread is still busy with an earlier scan's job.
    if (!rulePassThread.start(scan->token, [job] { job->run(); })) {
        failToOpen(u"the rules of an earlier scan are still being evaluated"_s);
    }
}

void RulePass::passFinished(quint64 id)
{
    if (!isCurrent(id)) {
        return;
    }
    rulePassThread.finishWork(run->token);
    // A list that could not be opened left its rules unevaluated: an error, as for the rules.
    const QStringList broken = run->problems.summary().brokenDatabases;
    if (!broken.isEmpty()) {
        // "The bundle list could not be opened." above its reason.
        emit failed(broken.join(u"; "_s), broken.first().section(u": "_s, 0, 0) + u'.');
        return;
    }
    emit finished();
}

void RulePass::evaluate(const std::shared_ptr<ScanRun>& scan, RuleItem& item)
{
    // No content index is given, so each content test reads its files by a search of its own.
    RuleEvaluator(scan, static_cast<ApplicationChecks*>(this)).scanItem(item);
}

bool RulePass::startCertificateCheck(const std::shared_ptr<ScanRun>& scan)
{
    // Every item of type 7 asks for the whole list: it is checked once a scan, however many items
    // ask and whenever they ask, so an application is never reported twice.
    if (scan->certificateCheckAsked.exchange(true)) {
        return false;
    }
    // The evaluator gets no ApplicationChecks, since the check itself starts no further checks.
    return certificateThread.start(scan->token, [scan] { RuleEvaluator(scan, nullptr).certificateCheck(); });
}

bool RulePass::startBundleCheck(const std::shared_ptr<ScanRun>& scan)
{
    if (scan->bundleCheckAsked.exchange(true)) {
        return false;
    }
    return bundleThread.start(scan->token, [scan] { RuleEvaluator(scan, nullptr).bundleCheck(); });
}

void RulePass::waitForApplicationChecks()
{
    certificateThread.wait();
    bundleThread.wait();
}
