/*
 * Runs one engine scan of a path: a worker thread counts the files to scan while the engine runs,
 * and the bar follows the engine once that count is in. The engine is either the kept-loaded
 * service or a clamscan process, with clamscan taking over when the service is missing. Both kinds
 * feed their lines to the same handleLine, which updates the shared ScanProgress. start resets
 * every per-scan field before it starts anything, and results posted back from workers carry the
 * scan id they were made for, so those failing isCurrent are dropped. end stops and detaches the
 * engine; the destructor also waits for both worker threads.
 */
#include "scan/EngineScan.h"

#include "base/PathText.h"

#include "database/DatabaseStore.h"
#include "platform/ScannedTree.h"
#include "platform/SystemLog.h"
#include "scan/EngineServiceScan.h"

#include <QFileInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

EngineScan::EngineScan(ScanContext scanContext, ScanProgress& scanProgress, QObject* parent)
    : QObject(parent)
    , context(std::move(scanContext))
    , progress(scanProgress)
{}

EngineScan::~EngineScan()
{
    // Workers post to this object: stopped and waited for before anything goes (the scan's own
    // token is cancelled by then, which ends the step on the worker promptly).
    active = false;
    // The engine goes first: destroying an EngineProcess kills a process that still runs, so no
    // output arrives while the threads are waited for.
    engine.reset();
    engineThread.cancel();
    countingThread.cancel();
    engineThread.wait();
    countingThread.wait();
}

// A positive sizeLimitSet wins over the settings. Otherwise the settings' text is parsed: "2M"
// gives 2097152 bytes, while "500" (below 1 KiB) or text that is no size gives the default of 1
// MiB.
qint64 EngineScan::sizeLimit() const
{
    if (sizeLimitSet > 0) {
        return sizeLimitSet;
    }
    return EngineProcess::parseSize(context.defaults->maxFileSize()).value_or(EngineProcess::defaultSizeLimit);
}

bool EngineScan::usesEngineService() const
{
    // An engineKind that has been set overrides the engine chosen in the settings.
    return engineKind.value_or(context.defaults->engine()) == Settings::Engine::Service;
}

EngineService EngineScan::engineService() const
{
    return EngineService::of(context.process, systemSignatures);
}

void EngineScan::noticeOnce(const QString& text)
{
    // noticesGiven is never cleared in start, so a text is logged and emitted once for the life of
    // this object, even across several scans.
    if (noticesGiven.contains(text)) {
        return;
    }
    noticesGiven.insert(text);
    SystemLog::write(text);
    emit notice(text);
}

qint64 EngineScan::countFiles(const QString& path, const CancellationToken* cancel, QStringList* lineBreaks,
                              QStringList* tooDeep, qint64* leftOutByType)
{
    // A file chosen by itself is read whatever its type; in a folder, the engine leaves some out.
    const ScannedTree disk(u"/"_s);
    std::function<bool(const QByteArray&)> excluded;
    // The type filter applies only when the target is a folder, matching the engine, which reads a
    // file named by itself whatever its type.
    if (disk.status(path).isDirectory) {
        excluded = [](const QByteArray& name) { return EngineServiceScan::isExcluded(PathText::fromNative(name)); };
    }
    const qint64 counted =
        disk.countFilesBelow(path, cancel, lineBreaks, tooDeep, EngineOutput::folderDepth, excluded, leftOutByType);
    // A file the engine would leave out by type is not worth reporting as too deep, so it is
    // dropped from that list after the count.
    if (tooDeep) {
        tooDeep->removeIf([](const QString& file) { return EngineServiceScan::isExcluded(file); });
    }
    return counted;
}

void EngineScan::start(std::shared_ptr<ScanRun> scanRun, const QString& path, bool fullScan)
{
    run = std::move(scanRun);
    scanId = run->id;
    active = true;
    full = fullScan;
    scannedTarget = path;
    // Destroying the previous engine kills a clamscan still ending from an earlier scan before the
    // new reader and counters are set up.
    engine.reset();
    reader = std::make_unique<EngineOutput>(path);
    engineIsProcess = false;
    engineDone = false;
    countDone = false;
    doneReported = false;
    filesAreCounted = false;
    unsplittable.clear();
    deeperThanEngine.clear();
    leftOutByType = 0;
    fromCache = 0;
    engineProblem.clear();
    engineNotStarted = false;
    engineFailure.clear();
    processed = 0;
    itemLines = 0;
    unreadableLines = 0;
    limitLines = 0;
    engineDetections = 0;
    refusedDetections = 0;
    progress.linesRead = 0;
    progress.detectionCount = 0;
    progress.phase = ScanProgress::Phase::MappingDisc;
    startEngine();

    // The files are counted beside the engine; the bar follows the engine once they are.
    const quint64 id = scanId;
    const CancellationToken token = run->token;
    // The lambda copies the id and token, so a count that ends after a cancel posts nothing, and
    // one from an older scan is dropped by filesCounted's id check.
    countingThread.start(token, [this, path, token, id] {
        QStringList lineBreaks;
        QStringList tooDeep;
        qint64 byType = 0;
        const qint64 counted = countFiles(path, &token, &lineBreaks, &tooDeep, &byType);
        if (!token.isCancelled()) {
            QMetaObject::invokeMethod(
                this,
                [this, id, counted, lineBreaks, tooDeep, byType] { filesCounted(id, counted, lineBreaks, tooDeep, byType); },
                Qt::QueuedConnection);
        }
    });
}

void EngineScan::end()
{
    active = false;
    countingThread.cancel();
    if (engine) {
        // Its output from now on belongs to no scan.
        engine->disconnect(this);
        engine->stop();
    }
}

void EngineScan::filesCounted(quint64 id, qint64 counted, const QStringList& lineBreaks, const QStringList& tooDeep,
                              qint64 byType)
{
    if (!isCurrent(id)) {
        return;
    }
    countingThread.finishWork(run->token);
    countDone = true;
    unsplittable = lineBreaks;
    deeperThanEngine = tooDeep;
    leftOutByType = byType;
    progress.progressValue = 0;
    // From here the bar's maximum is the counted file total, starting at zero.
    progress.progressMaximum = static_cast<double>(counted);
    progress.phase = ScanProgress::Phase::EngineLoading;
    // This is true only when system signatures were asked for and /var/lib/clamav holds both main
    // and daily databases.
    progress.systemSignaturesLoading = systemSignatures && !EngineProcess::systemSignatureFolder().isEmpty();
    filesAreCounted = true;
    emit progressChanged();
    finishWhenBothDone();
}

void EngineScan::startEngine()
{
    const DatabaseStore store = DatabaseStore::of(context);
    const QString program = EngineProcess::executable(context.process.engineProgram, store.shippedData());
    if (usesEngineService()) {
        const EngineService service = engineService();
        if (service.isInstalled()) {
            startService(service);
            return;
        }
        if (program.isEmpty()) {
            const quint64 id = scanId;
            // The failure is reported from the event loop, as every other end is. The id check
            // keeps a scan that was ended or replaced in between from receiving it.
            QTimer::singleShot(0, this, [this, id] {
                if (isCurrent(id)) {
                    engineEnded(EngineProcess::notStarted, u"The scan engine could not be started: neither clamd nor clamscan was found "
                                    "(Debian: apt-get install clamav-daemon clamav)"_s);
                }
            });
            return;
        }
        noticeOnce(u"clamd (the engine kept loaded) is not installed: this scan uses clamscan, which loads the "
                   "signatures again for every scan (Debian: apt-get install clamav-daemon)"_s);
    }
    startProcess(program);
}

void EngineScan::fallBackToProcess(const QString& reason)
{
    const DatabaseStore store = DatabaseStore::of(context);
    const QString program = EngineProcess::executable(context.process.engineProgram, store.shippedData());
    if (program.isEmpty()) {
        // With no clamscan to fall back to, the service's failure reason becomes the scan's start
        // error.
        engineEnded(EngineProcess::notStarted, u"The scan engine could not be started: "_s + reason);
        return;
    }
    noticeOnce(u"The engine kept loaded could not be started (%1): this scan uses clamscan"_s.arg(reason));
    startProcess(program);
}

void EngineScan::startProcess(const QString& program)
{
    const DatabaseStore store = DatabaseStore::of(context);
    // A new engine for every scan; one still ending from a stopped scan goes now.
    engineIsProcess = true;
    engine = std::make_unique<EngineProcess>();
    connect(engine.get(), &EngineProcess::output, this, &EngineScan::processOutput);
    connect(engine.get(), &EngineProcess::ended, this, &EngineScan::engineEnded);
    // The engine's temporary files go into the store's own work folder, never through a link.
    (void)store.ensureFolder(store.workFolder());
    // An empty second folder makes arguments add no second -d option.
    const QString second = systemSignatures ? EngineProcess::systemSignatureFolder() : QString();
    engine->start(program, EngineProcess::arguments(store.workFolder() + u'/', store.engineFolder() + u'/', second,
                                                     scannedTarget, sizeLimit()));
}

void EngineScan::processOutput(const QByteArray& chunk)
{
    // Chunks arriving after end, or before start has made a reader, are ignored.
    if (!active || !reader) {
        return;
    }
    for (const EngineOutput::Line& line : reader->feed(chunk)) {
        handleLine(line);
    }
    // An overflow shows only after feed returns. Once the reader has overflowed it yields no more
    // lines.
    if (reader->hasOverflowed() && engine) {
        // Output that cannot be read line by line is no scan: the engine is stopped, and its end
        // reports the failure.
        engine->stop();
    }
    // The count is taken from the run's detections after every line of the chunk has been handled.
    progress.detectionCount = run->detections.count();
    emit progressChanged();
}

void EngineScan::serviceLines(quint64 id, const QList<EngineOutput::Line>& lines)
{
    // Service lines come in batches tagged with the scan id, so a batch from a scan that has since
    // ended is discarded whole.
    if (!isCurrent(id)) {
        return;
    }
    for (const EngineOutput::Line& line : lines) {
        handleLine(line);
    }
    progress.detectionCount = run->detections.count();
    emit progressChanged();
}
