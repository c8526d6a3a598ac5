// The engine step through the engine service: the account's engine when it runs, else one
// started for the scan; each file of the target handed over by descriptor on a worker.
#include "scan/EngineScan.h"

#include "platform/ScannedTree.h"
#include "scan/EngineServiceScan.h"

#include <QFileInfo>

#include <mutex>

using namespace Qt::StringLiterals;

void EngineScan::startService(const EngineService& service)
{
    // A folder scan reads nothing outside its folder; a full scan nothing outside the system's root.
    const QString path = scannedTarget;
    const QString root = full ? context.locations.root()
                              : (ScannedTree(u"/"_s).status(path).isDirectory ? path : QFileInfo(path).path());
    const quint64 id = scanId;
    const CancellationToken token = run->token;
    engineThread.start(token, [this, service = EngineService(service), id, token, root, path, keepStarted = keeper,
                               limit = sizeLimit()]() mutable {
        const auto post = [this, id](std::function<void()> step) {
            QMetaObject::invokeMethod(
                this,
                [this, id, step = std::move(step)] {
                    if (isCurrent(id)) {
                        step();
                    }
                },
                Qt::QueuedConnection);
        };
        // A stopped scan's step may still be ending the engine it started.
        while (!serviceUse.tryLock(100)) {
            if (token.isCancelled()) {
                return;
            }
        }
        const std::unique_lock<QMutex> use(serviceUse, std::adopt_lock);
        bool startedHere = false;
        QString problem;
        if (service.status().state != EngineServiceStatus::State::ready) {
            if (const Result started = service.start(token, 300000, &startedHere); !started) {
                if (!token.isCancelled()) {
                    // The scan goes on with an engine process of its own, and says why.
                    engineThread.finishWork(token);
                    post([this, reason = started.reason()] { fallBackToProcess(reason); });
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
                          .run(token, [this, id](const QList<EngineOutput::Line>& lines) {
                              QMetaObject::invokeMethod(
                                  this, [this, id, lines] { serviceLines(id, lines); },
                                  Qt::QueuedConnection);
                          });
        }
        if (startedHere && keepStarted) {
            keepStarted(service);
        } else if (startedHere) {
            // Started for this scan only: it goes with it (at once when the scan was stopped).
            (void)service.stop(token.isCancelled() ? 2000 : 15000);
        }
        // The next scan may start its own run while this thread returns.
        engineThread.finishWork(token);
        post([this, problem] { engineEnded(problem.isEmpty() ? 0 : -1, problem); });
    });
}
