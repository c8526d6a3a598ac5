#pragma once

#include "base/Settings.h"
#include "base/ThreadOperation.h"
#include "platform/ScanContext.h"
#include "scan/EngineOutput.h"
#include "scan/EngineProcess.h"
#include "scan/EngineService.h"
#include "scan/ScanProgress.h"
#include "scan/ScanRun.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The engine step of the full and folder scans: the engine kept loaded (the account's clamd,
// started for the scan when none runs; each file handed over by descriptor on a worker) or a
// clamscan process, its output read and classified into the scan's detections and problems, and
// the target's files counted beside it for the progress. Lives on the main thread; the scan's
// progress it advances is the session's.
//
// One engine step at a time: the next scan's waits for a stopped one to have ended its engine.
// Whatever a worker of an ended step still posts is dropped.
class VerdictCache;

class EngineScan : public QObject {
    Q_OBJECT

public:
    EngineScan(ScanContext context, ScanProgress& progress, QObject* parent = nullptr);
    ~EngineScan() override;

    // Whether the engine also loads the system's own ClamAV signatures where they are kept
    // current (on by default).
    void setSystemSignatures(bool enabled) { systemSignatures = enabled; }
    // The service (the account's engine kept loaded) or clamscan (a child process per scan).
    // Nothing follows the setting, whose default is the service.
    void setEngineKind(std::optional<Settings::Engine> kind) { engineKind = kind; }
    bool usesEngineService() const;
    // The largest file the engine reads, in bytes; 0 follows the setting "maxFileSize" (bytes, or
    // a size such as "5M"), whose default is 1 MB. Larger files are named, never called clean.
    void setSizeLimit(qint64 bytes) { sizeLimitSet = bytes; }
    qint64 sizeLimit() const;
    // The files of the last step taken from the account's kept verdicts (VerdictCache, in the
    // cache folder, while the setting "verdictCache" is on; only the engine kept loaded keeps
    // them), not read again.
    qint64 filesFromCache() const { return fromCache; }
    // Who keeps the engine services a scan starts running after it (the window, which ends them
    // itself); called on a worker. Without one, an engine is stopped with the scan that started it.
    using Keeper = std::function<void(const EngineService& started)>;
    void setKeeper(Keeper engineKeeper) { keeper = std::move(engineKeeper); }
    // The engine service of this store and settings (`daemon` "": none is installed).
    EngineService engineService() const;
    // The verdicts kept in `folder` for what the engine `service` has loaded and a scan reading
    // files up to `sizeLimit`; none without a folder or an engine that says what it has.
    static std::unique_ptr<VerdictCache> keptVerdicts(const EngineService& service, const QString& folder,
                                                      qint64 sizeLimit);

    // The regular files (anything that is not a folder) below `path`; 0 for a file. With
    // `tooDeep`, the files the engine leaves out for their depth (its excluded ones not among them).
    static qint64 countFiles(const QString& path, const CancellationToken* cancel = nullptr,
                             QStringList* lineBreaks = nullptr, QStringList* tooDeep = nullptr,
                             qint64* leftOutByType = nullptr);

    // Starts the engine on `target` for `run`, whose detections and problems take what it says;
    // a full scan reads nothing outside the system's root, a folder scan nothing outside its
    // folder. `done` follows.
    void start(std::shared_ptr<ScanRun> run, const QString& target, bool full);
    // The scan ended or was stopped: the engine stops, and nothing it says counts any more.
    void end();

    // How the step ended: the engine could not scan at all (and whether it could not even be
    // started); it failed after naming some files (their results stand).
    const QString& problem() const { return engineProblem; }
    bool notStarted() const { return engineNotStarted; }
    const QString& failure() const { return engineFailure; }
    // The target of the running (or last) step, and the lines of its output handled.
    const QString& target() const { return scannedTarget; }
    qint64 processedLines() const { return processed; }
    // The files of the target the engine leaves out by their type (pictures, music, property
    // lists…: EngineProcess::excludedPattern), known once they are counted.
    qint64 filesLeftOutByType() const { return leftOutByType; }

signals:
    void progressChanged();
    // Something the user should know of the engine, once: it fell back to clamscan, or refused
    // changed signatures and kept those it had.
    void notice(const QString& text);
    // The engine has ended and, for a process, the walk beside it too.
    void done();

private:
    bool isCurrent(quint64 id) const { return active && id == scanId; }
    void startEngine();
    // The engine step through the engine service, on a worker.
    void startService(const EngineService& service);

    void startProcess(const QString& program);
    // The engine kept loaded could not be started: an engine process for this scan instead.
    void fallBackToProcess(const QString& reason);
    void processOutput(const QByteArray& chunk);
    void serviceLines(quint64 id, const QList<EngineOutput::Line>& lines);
    void handleLine(const EngineOutput::Line& line);
    void engineEnded(int exitCode, const QString& problem);
    void filesCounted(quint64 id, qint64 counted, const QStringList& lineBreaks, const QStringList& tooDeep,
                      qint64 byType);
    void finishWhenBothDone();
    void noticeOnce(const QString& text);

    ScanContext context;
    ScanProgress& progress;
    bool systemSignatures = true;
    std::optional<Settings::Engine> engineKind;
    qint64 sizeLimitSet = 0;
    qint64 fromCache = 0;
    Keeper keeper;
    QSet<QString> noticesGiven;
    ThreadOperation engineThread;
    ThreadOperation countingThread;
    // Held by the engine step of one scan from its start to its end, engine stopped included: the
    // next scan's step waits for it.
    QMutex serviceUse;

    // The step now: its scan, target and engine.
    std::shared_ptr<ScanRun> run;
    quint64 scanId = 0;
    bool active = false;
    bool full = false;
    QString scannedTarget;
    std::unique_ptr<EngineProcess> engine;
    std::unique_ptr<EngineOutput> reader;
    // The engine is a process of its own (clamscan), which names items by their paths: the step
    // ends only once its own walk has named what that engine was not given.
    bool engineIsProcess = false;
    bool engineDone = false;
    bool countDone = false;
    bool doneReported = false;
    // The files are counted: the bar follows the engine.
    bool filesAreCounted = false;
    // What the walk found with a line break in its path, and deeper than the engine process goes.
    QStringList unsplittable;
    QStringList deeperThanEngine;
    qint64 leftOutByType = 0;
    QString engineProblem;
    bool engineNotStarted = false;
    QString engineFailure;
    // Lines handled; lines that named an item of the target, whatever they said of it; items it
    // could not read, and items it did not read whole (its limits); detections taken, and those
    // refused (EngineOutput::Kind::Refused).
    qint64 processed = 0;
    qint64 itemLines = 0;
    qint64 unreadableLines = 0;
    qint64 limitLines = 0;
    qint64 engineDetections = 0;
    qint64 refusedDetections = 0;
};
