/*
 * Runs the quick scan. scanareRapida records the requested kind and goes through verificaVersiune
 * to scnRpd, which clears the last scan's results and starts the database thread. The rule list
 * arrives through terminatGasitMalware, the loader-delegate call, which moves itself to the
 * fast-scan thread and evaluates each item by its type. Progress, detection counts and the final
 * results are posted back to the main thread, where currentDisplay changes and the signals are
 * emitted. The handlers and the end of the pass act only while the running kind, guarded by
 * kindMutex, is "rapid".
 */
#include "scan/ScnAlgos.h"

#include "base/MainThread.h"
#include "base/SystemLocations.h"
#include "base/UserDefaults.h"
#include "platform/AppSandboxFileAccess.h"

using namespace Qt::StringLiterals;

ScnAlgos::ScnAlgos(QObject* parent)
    : QObject(parent)
{}

ScnAlgos::~ScnAlgos()
{
    // Worker threads post to this object and read its lists: stop them before anything goes.
    stopping = true;
    // fastScanTh is waited on first, because its pass can itself be waiting on verCerts and
    // verBundle.
    fastScanTh.wait();
    verCerts.wait();
    verBundle.wait();
    decpTh.wait();
}

void ScnAlgos::setRulesDocument(const QString& path)
{
    rulesDocument = path;
}

void ScnAlgos::setPreScanCheckEnabled(bool enabled)
{
    preScanCheckEnabled = enabled;
}

QString ScnAlgos::ceButonFacem() const
{
    QMutexLocker lock(&kindMutex);
    return requestedKind;
}

QString ScnAlgos::ceScanamAcum() const
{
    QMutexLocker lock(&kindMutex);
    return runningKind;
}

void ScnAlgos::setCeScanamAcum(const QString& kind)
{
    QMutexLocker lock(&kindMutex);
    runningKind = kind;
}

// The kind is set under kindMutex because worker threads read the kind strings.
void ScnAlgos::scanareRapida(QObject* sender)
{
    {
        QMutexLocker lock(&kindMutex);
        requestedKind = u"scanRapid"_s;
    }
    verificaVersiune(sender);
}

void ScnAlgos::verificaVersiune(QObject* /*sender*/)
{
    // The database version check with the update server goes here, when enabled; every outcome
    // of it but a failed download goes on with the scan that was asked for.
    scnRpd(nullptr);
}

// Resets the display and every result list, and marks the kind "rapid" so the progress handlers
// act. The start call returns at once, because decriptareBazaDate moves itself to its own thread,
// so the buttons are blocked right after.
void ScnAlgos::scnRpd(QObject* sender)
{
    currentDisplay.deleteButtonImage = u"deleteALL"_s;
    currentDisplay.deleteButtonAction = u"stergeTot"_s;
    currentDisplay.selectionMarkerImage = u"check.png"_s;
    currentDisplay.selectionMarkerTitle = u"off"_s;
    currentDisplay.mesajClean = QString();
    currentDisplay.scanError = QString();
    setCeScanamAcum(u"rapid"_s);
    currentDisplay.mesajScanare = u"Scan in progress"_s;
    gasitiVirusi.reset();
    stergeTot = QStringList();
    rows = QList<TableInformation>();
    undeletable = QStringList();
    selected = QStringList();
    emit rowsChanged();
    startScanareRapida(sender);
    blockButtonsWhileScanning();
    currentDisplay.resultsViewShown = false;
    emit displayChanged();
}

void ScnAlgos::startScanareRapida(QObject* sender)
{
    decriptareBazaDate(sender);
}

void ScnAlgos::terminatGasitMalware(QList<Virusi> lista)
{
    // When called off the fast-scan thread, it sets rulesDelivered so that loadData reports no
    // database error. It then runs again on fastScanTh with a copy of the list, and that second
    // call takes the path below.
    if (!fastScanTh.isCurrent()) {
        rulesDelivered = true;
        fastScanTh.start([this, lista] { terminatGasitMalware(lista); });
        return;
    }

    const qsizetype count = lista.size();
    // The progress maximum is the number of entries, not of their items. With 4 entries, each
    // entry advances the value by one.
    postToMainThread(this, [this, count] { progresScanare(count); });
    for (Virusi& entry : lista) {
        postToMainThread(this, [this, name = entry.name.value_or(QString())] { updateObiectNou(name); });
        for (Elemente& item : entry.items) {
            // This is checked before each item: a stopping session leaves the pass here and skips
            // the end-of-scan steps below.
            if (stopping) {
                return;
            }
            // Each item carries its entry's name, which may be absent, into its evaluator.
            item.numeMalware = entry.name;
            scanItem(item);
        }
    }
    // The certificate and bundle checks started by this pass record into the same session.
    verCerts.wait();
    verBundle.wait();
    fastScanTh.finishWork();
    // finishScan runs only while the kind is still "rapid".
    if (ceScanamAcum() == u"rapid"_s) {
        runOnMainThread(
            this, [this] { finishScan(); }, &stopping);
    }
}

void ScnAlgos::scanItem(Elemente& item)
{
    // A type with no case here, such as 2 or anything above 10, evaluates nothing, but the count
    // update below still runs.
    switch (item.tip) {
    case 0:
        scanareDupaLocatie(item);
        break;
    case 1:
        scanareObiectDupaLocatieSemnatura(item);
        break;
    case 3:
        scanareDupaRegexLocatie(item);
        break;
    case 4:
        semnaturaInLocatieCuUnRegex(item);
        break;
    case 5:
        scaneazaToateFisiereleDinLocatieCuRegex(item);
        break;
    case 6:
        locatieCuMultipleRegexuri(item);
        break;
    // Access to the Applications folder under the scanned root is persisted and requested before
    // the certificate check, which starts from the access callback.
    case 7: {
        const QString applications = SystemLocations::underRoot(u"/Applications/"_s);
        const auto access = AppSandboxFileAccess::fileAccess();
        access->persistPermissionPath(applications);
        access->accessFilePath(applications, true, [this] { dcrCertificate(); });
        break;
    }
    case 8:
        dcrBundle();
        break;
    case 9:
        scaneazaInExtensiileBrowser(item);
        break;
    case 10:
        verificaSemnaturaInExtensii(item);
        break;
    default:
        break;
    }
    // This is posted after each item, so the shown detection count follows the pass item by item.
    postToMainThread(this, [this] { gasitVirus(); });
}

void ScnAlgos::progresScanare(qsizetype count)
{
    if (ceScanamAcum() != u"rapid"_s) {
        return;
    }
    currentDisplay.progressMaximum = static_cast<double>(count);
    emit displayChanged();
}

void ScnAlgos::updateObiectNou(const QString& /*name*/)
{
    if (ceScanamAcum() != u"rapid"_s) {
        return;
    }
    // The percent is taken before the increment. With a maximum of 4, the first entry shows 0.00%
    // and the fourth shows 75.00%. A maximum of 0 shows 0.
    const auto maximum = static_cast<qint32>(currentDisplay.progressMaximum);
    const double percent = maximum == 0 ? 0.0 : currentDisplay.progressValue / maximum * 100.0;
    currentDisplay.progressPercent = QString::asprintf("%.02f", percent) + u'%';
    currentDisplay.progressValue += 1;
    emit displayChanged();
}

void ScnAlgos::gasitVirus()
{
    if (ceScanamAcum() != u"rapid"_s) {
        return;
    }
    currentDisplay.detectati = QString::number(gasitiVirusi.count());
    emit displayChanged();
}

void ScnAlgos::finishScan()
{
    // With detections, the results view is shown, a headline gives the count (singular only for
    // one), and each record becomes a row.
    const QList<Detection> records = gasitiVirusi.detections();
    if (!records.isEmpty()) {
        currentDisplay.resultsViewShown = true;
        const auto count = static_cast<unsigned long>(records.size());
        currentDisplay.detectBuyScr =
            u"We have detected: "_s + QString::number(count) +
            (count < 2 ? u" virus hidden into your Mac"_s : u" viruses hidden into your Mac"_s);
        for (const Detection& record : records) {
            procesareRezultate(record);
        }
    } else {
        currentDisplay.mesajClean = u"Your Mac is clean"_s;
        // The review prompt is asked for only when nothing is stored under askReview.
        if (UserDefaults::stringForKey(u"askReview"_s).isEmpty()) {
            emit reviewRequested();
        }
    }
    // The counters and buttons return to idle before the end signals go out.
    showIdle();
    emit displayChanged();
    emit scanEnded();
}

void ScnAlgos::showIdle()
{
    currentDisplay.detectati = u"0"_s;
    currentDisplay.mesajScanare = u"Scan Engine Ready"_s;
    currentDisplay.progressPercent = u"0.00%"_s;
    currentDisplay.progressValue = 0;
    unBlockButtons();
}

void ScnAlgos::endWithDatabaseError(const QString& reason)
{
    // The rows stay as scnRpd cleared them, so a failed open shows no results.
    currentDisplay.scanError = u"The malware database could not be opened: "_s + reason;
    currentDisplay.mesajClean = u"The malware database could not be opened."_s;
    showIdle();
    emit displayChanged();
    emit scanEnded();
}

void ScnAlgos::blockButtonsWhileScanning()
{
    currentDisplay.buttonsEnabled = false;
    emit displayChanged();
}

void ScnAlgos::unBlockButtons()
{
    currentDisplay.buttonsEnabled = true;
    emit displayChanged();
}

void ScnAlgos::procesareRezultate(const QString& record)
{
    procesareRezultate(Detection{record, -1});
}

void ScnAlgos::procesareRezultate(const Detection& detection)
{
    // A record is cut at its first colon unless the list knows where its path ends: a file name
    // may hold a colon, and the row's path is what remove-all deletes.
    const qsizetype colon = detection.pathLength >= 0 ? detection.pathLength : detection.record.indexOf(u':');
    // A record with no colon and no known length becomes the whole path with an empty name. For
    // example, "/tmp/a:Trojan" gives path "/tmp/a" and name "Trojan".
    infectedPath = colon < 0 ? detection.record : detection.record.left(colon);
    infectionName = colon < 0 ? QString() : detection.record.mid(colon + 1);
    // Doubled slashes collapse in both parts, so "/Users//x" becomes "/Users/x".
    infectedPath.replace(u"//"_s, u"/"_s);
    infectionName.replace(u"//"_s, u"/"_s);
    stergeTot.append(infectedPath);
    rows.append(TableInformation{infectedPath, infectionName});
    emit rowsChanged();
}
