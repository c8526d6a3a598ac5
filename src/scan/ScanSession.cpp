#include "scan/ScanSession.h"

#include "database/ListDatabase.h"
#include "scan/RulePassJob.h"

using namespace Qt::StringLiterals;

ScanSession::ScanSession(ScanContext context, QObject* parent)
    : QObject(parent)
    , scanContext(std::move(context))
    , run(std::make_shared<ScanRun>(0, scanContext))
{}

ScanSession::~ScanSession()
{
    // Workers report to this object and call back into it: stop them before anything goes. A
    // worker waiting for the main thread gives up once its run is cancelled.
    run->token.cancel();
    removalToken.cancel();
    engine.reset();
    for (ThreadOperation* operation : {&fastScanTh, &verCerts, &verBundle, &decpTh, &removeTh, &countTh}) {
        operation->cancel();
    }
    // The rule pass first: it is what starts the application checks.
    fastScanTh.wait();
    verCerts.wait();
    verBundle.wait();
    decpTh.wait();
    removeTh.wait();
    countTh.wait();
}

void ScanSession::setRulesDocument(const QString& path)
{
    rulesDocument = path;
}

void ScanSession::setPreScanCheckEnabled(bool enabled)
{
    preScanCheckEnabled = enabled;
}

QString ScanSession::ceButonFacem() const
{
    QMutexLocker lock(&kindMutex);
    return requestedKind;
}

QString ScanSession::ceScanamAcum() const
{
    QMutexLocker lock(&kindMutex);
    return runningKind;
}

void ScanSession::setCeScanamAcum(const QString& kind)
{
    QMutexLocker lock(&kindMutex);
    runningKind = kind;
}

bool ScanSession::isScanning() const
{
    return startPending || active;
}

bool ScanSession::isCurrentScan(quint64 scanId) const
{
    return active && run->id == scanId;
}

bool ScanSession::refuseWhileScanning()
{
    if (removing) {
        emit scanRefused(u"Detected items are being removed."_s);
        return true;
    }
    if (!isScanning()) {
        return false;
    }
    emit scanRefused(u"A scan is already running."_s);
    return true;
}

bool ScanSession::scanareRapida(QObject* sender)
{
    if (refuseWhileScanning()) {
        return false;
    }
    {
        QMutexLocker lock(&kindMutex);
        requestedKind = u"scanRapid"_s;
    }
    startPending = true;
    verificaVersiune(sender);
    return true;
}

void ScanSession::verificaVersiune(QObject* /*sender*/)
{
    if (!preScanCheckEnabled) {
        startPendingScan();
        return;
    }
    if (!preScanUpdate) {
        preScanUpdate = std::make_unique<DatabaseUpdater>(
            DatabaseUpdater::Passwords{ruleDatabasePassword(), ListDatabase::password()});
        preScanUpdate->setReachabilityProbe(true);
        DatabaseUpdater* updater = preScanUpdate.get();
        updateCompletion.setSingleShot(true);
        connect(&updateCompletion, &QTimer::timeout, this, [this] { allDone(nullptr); });
        connect(updater, &DatabaseUpdater::contacting, this, &ScanSession::Outside);
        connect(updater, &DatabaseUpdater::serverUnavailable, this, [this] { DownMe(nullptr); });
        connect(updater, &DatabaseUpdater::upToDate, this, [this] { databaseUptoDate(nullptr); });
        connect(updater, &DatabaseUpdater::downloadStarted, this, &ScanSession::incepeUpdate);
        connect(updater, &DatabaseUpdater::downloadProgress, this, &ScanSession::totalbar);
        connect(updater, &DatabaseUpdater::downloadComplete, this, &ScanSession::downloadatTerminat);
        connect(updater, &DatabaseUpdater::unpacking, this, &ScanSession::informatii);
        connect(updater, &DatabaseUpdater::installed, this, &ScanSession::terminatTot);
        // A failed update never holds the scan back: the old databases stay, and the scan runs.
        connect(updater, &DatabaseUpdater::failed, this,
                [this](const QString& reason) { preScanUpdateEnded(u"Update failed: "_s + reason); });
    }
    // A check already running is not started twice.
    preScanUpdate->start();
}

void ScanSession::Outside()
{
    currentDisplay.mesajUpdate = u"Contacting our servers"_s;
    blockButtonsWhileScanning();
}

void ScanSession::DownMe(QObject* /*sender*/)
{
    preScanUpdateEnded(u"Update server unavailable"_s);
}

void ScanSession::databaseUptoDate(QObject* /*sender*/)
{
    preScanUpdateEnded(u"Your database is up to date"_s);
}

void ScanSession::incepeUpdate()
{
    currentDisplay.updateWindowShown = true;
    currentDisplay.mesajUpdate = u"Update in progress..."_s;
    currentDisplay.progressUpdate = 0;
    emit displayChanged();
}

void ScanSession::totalbar(qint64 received, qint64 total)
{
    currentDisplay.progressUpdate = total > 0 ? static_cast<double>(received) / static_cast<double>(total) * 100.0 : -1;
    emit displayChanged();
}

void ScanSession::downloadatTerminat()
{
    currentDisplay.mesajUpdate = u"Download complete"_s;
    emit displayChanged();
}

void ScanSession::informatii()
{
    currentDisplay.mesajUpdate = u"Please wait! The scan will start automatically"_s;
    emit displayChanged();
}

void ScanSession::terminatTot()
{
    // Installed: the scan follows after the wait.
    updateCompletion.start(updateCompletionDelay);
}

void ScanSession::allDone(QObject* /*timer*/)
{
    preScanUpdateEnded(u"Update done"_s);
}

void ScanSession::preScanUpdateEnded(const QString& text)
{
    currentDisplay.mesajUpdate = text;
    currentDisplay.updateWindowShown = false;
    currentDisplay.progressUpdate = 0;
    emit displayChanged();
    if (startPending) {
        startPendingScan();
    }
}

void ScanSession::startPendingScan()
{
    if (ceButonFacem() == u"scanFull"_s) {
        scnFull(nullptr);
    } else {
        scnRpd(nullptr);
    }
}

bool ScanSession::scnRpd(QObject* sender)
{
    // A start while a scan runs would empty the running scan's lists and then be dropped: it is
    // refused before anything changes.
    if (active || removing) {
        emit scanRefused(active ? u"A scan is already running."_s : u"Detected items are being removed."_s);
        return false;
    }
    startPending = false;
    setCeScanamAcum(u"rapid"_s);
    resetForScan();
    currentDisplay.mesajScanare = u"Scan in progress"_s;
    emit rowsChanged();
    startScanareRapida(sender);
    // The scan may have ended already, when it could not start.
    if (active) {
        blockButtonsWhileScanning();
        currentDisplay.principalView = u"scanareView"_s;
    }
    emit displayChanged();
    return true;
}

void ScanSession::startScanareRapida(QObject* sender)
{
    if (!decriptareBazaDate(sender)) {
        endWithDatabaseError(u"it is being opened already"_s);
    }
}

void ScanSession::terminatGasitMalware(QList<ThreatEntry> lista)
{
    const std::shared_ptr<ScanRun> scan = run;
    auto job = std::make_shared<RulePassJob>(std::move(lista), scan, static_cast<ApplicationChecks*>(this));
    connect(
        job.get(), &RulePassJob::passStarted, this,
        [this](quint64 scanId, qint64 count) {
            if (isCurrentScan(scanId)) {
                progresScanare(count);
            }
        },
        Qt::QueuedConnection);
    connect(
        job.get(), &RulePassJob::entryStarted, this,
        [this](quint64 scanId, const QString& name) {
            if (isCurrentScan(scanId)) {
                updateObiectNou(name);
            }
        },
        Qt::QueuedConnection);
    connect(
        job.get(), &RulePassJob::itemEvaluated, this,
        [this](quint64 scanId) {
            if (isCurrentScan(scanId)) {
                gasitVirus();
            }
        },
        Qt::QueuedConnection);
    connect(job.get(), &RulePassJob::passFinished, this, &ScanSession::rulePassFinished, Qt::QueuedConnection);
    rulesDelivered = fastScanTh.start(scan->token, [job] { job->run(); });
    if (!rulesDelivered) {
        databaseProblem = u"the rules of an earlier scan are still being evaluated"_s;
    }
}

void ScanSession::rulePassFinished(quint64 scanId)
{
    if (!isCurrentScan(scanId)) {
        return;
    }
    fastScanTh.finishWork(run->token);
    // A list that could not be opened left its rules unevaluated: an error, as for the rules.
    const QStringList broken = run->problems.summary().brokenDatabases;
    if (!broken.isEmpty()) {
        if (fullScan) {
            rulePassDone = true;
            rulePassProblem = broken.join(u"; "_s);
            completeWhenBothDone();
        } else {
            // "The bundle list could not be opened." above its reason.
            endScan(broken.join(u"; "_s), false, broken.first().section(u": "_s, 0, 0) + u'.');
        }
        return;
    }
    if (fullScan) {
        rulePassDone = true;
        completeWhenBothDone();
    } else if (ceScanamAcum() == u"rapid"_s) {
        finishScan();
    }
}

void ScanSession::scanItem(RuleItem& item)
{
    RuleEvaluator(run, static_cast<ApplicationChecks*>(this)).scanItem(item);
    gasitVirus();
}

QString ScanSession::getLocatia(const RuleItem& item) const
{
    return RuleEvaluator(run, nullptr).getLocatia(item);
}

QString ScanSession::pathAcasa() const
{
    return RuleEvaluator(run, nullptr).pathAcasa();
}

QString ScanSession::permisiuneLocatie() const
{
    return RuleEvaluator(run, nullptr).permisiuneLocatie();
}

void ScanSession::progresScanare(qint64 count)
{
    if (ceScanamAcum() != u"rapid"_s) {
        return;
    }
    currentDisplay.progressMaximum = static_cast<double>(count);
    emit displayChanged();
}

void ScanSession::updateObiectNou(const QString& /*name*/)
{
    if (ceScanamAcum() != u"rapid"_s) {
        return;
    }
    const auto maximum = static_cast<qint32>(currentDisplay.progressMaximum);
    const double percent = maximum == 0 ? 0.0 : currentDisplay.progressValue / maximum * 100.0;
    currentDisplay.progressPercent = QString::asprintf("%.02f", percent) + u'%';
    currentDisplay.progressValue += 1;
    emit displayChanged();
}

void ScanSession::gasitVirus()
{
    if (ceScanamAcum() != u"rapid"_s) {
        return;
    }
    currentDisplay.detectati = QString::number(run->detections.count());
    emit displayChanged();
}

void ScanSession::finishScan()
{
    endScan(QString(), false);
}

bool ScanSession::stopScan()
{
    if (!active && startPending) {
        // Stopped during the pre-scan update: the update is abandoned and no scan starts.
        startPending = false;
        updateCompletion.stop();
        if (preScanUpdate) {
            preScanUpdate->cancel();
        }
        currentDisplay.updateWindowShown = false;
        lastOutcome = ScanOutcome();
        lastOutcome.stopped = true;
        currentDisplay.mesajClean = u"Scan stopped"_s;
        currentDisplay.scanStopped = true;
        showIdle();
        emit displayChanged();
        emit scanEnded();
        return true;
    }
    if (!active) {
        return false;
    }
    run->token.cancel();
    countTh.cancel();
    if (engine) {
        // Its output from now on belongs to no scan.
        engine->disconnect(this);
        engine->stop();
    }
    endScan(QString(), true);
    return true;
}

void ScanSession::endWithDatabaseError(const QString& reason)
{
    if (fullScan) {
        // The engine goes on; the scan ends with its results and says the rules could not run.
        rulePassDone = true;
        rulePassProblem = u"The malware database could not be opened: "_s + reason;
        completeWhenBothDone();
        return;
    }
    endScan(u"The malware database could not be opened: "_s + reason, false,
            u"The malware database could not be opened."_s);
}

void ScanSession::endScan(const QString& error, bool stopped, const QString& headline)
{
    // Whatever a worker of this scan still records from now on is dropped.
    run->detections.close();
    active = false;
    countTh.cancel();
    const ScanProblems::Summary problems = run->problems.summary();
    const QList<Detection> records = error.isEmpty() ? run->detections.detections() : QList<Detection>();
    lastOutcome = ScanOutcome{stopped,
                              error,
                              problems.refused,
                              problems.unreadable,
                              problems.timedOut,
                              problems.skipped,
                              error.isEmpty() && !stopped && records.isEmpty() && problems.locationsRead == 0 &&
                                  !(problems.refused.isEmpty() && problems.unreadable.isEmpty())};

    if (!error.isEmpty()) {
        currentDisplay.scanError = error;
        currentDisplay.mesajClean = headline.isEmpty() ? error : headline;
    } else if (!records.isEmpty()) {
        currentDisplay.principalView = u"rezultateView"_s;
        const auto count = static_cast<unsigned long>(records.size());
        currentDisplay.detectBuyScr =
            u"We have detected: "_s + QString::number(count) +
            (count < 2 ? u" virus hidden into your Mac"_s : u" viruses hidden into your Mac"_s);
        for (const Detection& record : records) {
            if (engineScan) {
                procesareRezultateDinFull(record);
            } else {
                procesareRezultate(record);
            }
        }
    } else if (stopped) {
        currentDisplay.mesajClean = u"Scan stopped"_s;
    } else if (lastOutcome.nothingScanned) {
        // Nothing was read, so nothing can be called clean.
        currentDisplay.mesajClean = problems.refused.isEmpty() ? u"Nothing was scanned: nothing could be read"_s
                                                               : u"Nothing was scanned: access was not granted"_s;
    } else {
        currentDisplay.mesajClean = u"Your Mac is clean"_s;
        requestReviewIfUnanswered();
    }
    currentDisplay.scanStopped = stopped;
    showIdle();
    emit displayChanged();
    emit scanEnded();
}

void ScanSession::showIdle()
{
    currentDisplay.detectati = u"0"_s;
    currentDisplay.mesajScanare = u"Scan Engine Ready"_s;
    currentDisplay.progressPercent = u"0.00%"_s;
    currentDisplay.progressValue = 0;
    unBlockButtons();
}

void ScanSession::blockButtonsWhileScanning()
{
    currentDisplay.buttonsEnabled = false;
    emit displayChanged();
}

void ScanSession::unBlockButtons()
{
    currentDisplay.buttonsEnabled = true;
    emit displayChanged();
}
