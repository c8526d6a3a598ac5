// The full and folder scans through the engine service: the account's engine when it runs, else
// one started for the scan; each file of the target handed over by descriptor on a worker.
#include "scan/ScanSession.h"

#include "platform/ScannedTree.h"
#include "platform/SystemLog.h"
#include "scan/EngineServiceScan.h"

#include <QFileInfo>

#include <mutex>

using namespace Qt::StringLiterals;

qint64 ScanSession::engineSizeLimit() const
{
    if (sizeLimit > 0) {
        return sizeLimit;
    }
    return EngineProcess::parseSize(scanContext.defaults->maxFileSize())
        .value_or(EngineProcess::defaultSizeLimit);
}

bool ScanSession::usesEngineService() const
{
    return engineKind.value_or(scanContext.defaults->engine()) == Settings::Engine::Service;
}

EngineService ScanSession::engineService() const
{
    return EngineService::of(scanContext.process, systemSignatures);
}

void ScanSession::noticeOnce(const QString& text)
{
    if (noticesGiven.contains(text)) {
        return;
    }
    noticesGiven.insert(text);
    SystemLog::write(text);
    emit engineNotice(text);
}

void ScanSession::startEngineService(const QString& path, const EngineService& service)
{
    // A folder scan reads nothing outside its folder; a full scan nothing outside the system's root.
    const bool full = runningKind == ScanOutcome::Kind::Full;
    const QString root = full ? scanContext.locations.root()
                              : (ScannedTree(u"/"_s).status(path).isDirectory ? path : QFileInfo(path).path());
    const quint64 scanId = run->id;
    const CancellationToken token = run->token;
    engineThread.start(token, [this, service = EngineService(service), scanId, token, root, path,
                               keeper = engineKeeper, limit = engineSizeLimit()]() mutable {
        const auto post = [this, scanId](std::function<void()> step) {
            QMetaObject::invokeMethod(
                this,
                [this, scanId, step = std::move(step)] {
                    if (isCurrentScan(scanId)) {
                        step();
                    }
                },
                Qt::QueuedConnection);
        };
        // A stopped scan's step may still be ending the engine it started.
        while (!engineServiceUse.tryLock(100)) {
            if (token.isCancelled()) {
                return;
            }
        }
        const std::unique_lock<QMutex> use(engineServiceUse, std::adopt_lock);
        bool startedHere = false;
        QString problem;
        if (service.status().state != EngineServiceStatus::State::ready) {
            if (const Result started = service.start(token, 300000, &startedHere); !started) {
                if (!token.isCancelled()) {
                    // The scan goes on with an engine process of its own, and says why.
                    engineThread.finishWork(token);
                    post([this, path, reason = started.reason()] { fallBackToEngineProcess(path, reason); });
                    return;
                }
                problem = u"The scan engine could not be started: "_s + started.reason();
            }
        } else if (service.signaturesChanged()) {
            // Signatures added, removed or updated since it loaded them: loaded again before the
            // scan. A set it refuses leaves it with those it had, and the user is told why.
            if (const Result reloaded = service.reload(token); !reloaded && !token.isCancelled()) {
                post([this, reason = reloaded.reason()] { noticeOnce(reason); });
            }
        }
        if (problem.isEmpty() && !token.isCancelled()) {
            problem = EngineServiceScan(service.socketPath(), root, path, limit)
                          .run(token, [this, scanId](const QList<EngineOutput::Line>& lines) {
                              QMetaObject::invokeMethod(
                                  this, [this, scanId, lines] { engineServiceLines(scanId, lines); },
                                  Qt::QueuedConnection);
                          });
        }
        if (startedHere && keeper) {
            keeper(service);
        } else if (startedHere) {
            // Started for this scan only: it goes with it (at once when the scan was stopped).
            (void)service.stop(token.isCancelled() ? 2000 : 15000);
        }
        // The next scan may start its own run while this thread returns.
        engineThread.finishWork(token);
        post([this, problem] { engineEnded(problem.isEmpty() ? 0 : -1, problem); });
    });
}

void ScanSession::engineServiceLines(quint64 scanId, const QList<EngineOutput::Line>& lines)
{
    if (!isCurrentScan(scanId) || state != State::Running) {
        return;
    }
    for (const EngineOutput::Line& line : lines) {
        handleEngineLine(line);
    }
    currentProgress.detectionCount = run->detections.count();
    emit progressChanged();
}
