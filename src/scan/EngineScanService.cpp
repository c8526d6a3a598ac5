// The engine step through the engine service: the account's engine when it runs, else one
// started for the scan; each file of the target handed over by descriptor on a worker.
#include "scan/EngineScan.h"

#include "platform/ScannedTree.h"
#include "scan/EngineProcess.h"
#include "scan/EngineServiceScan.h"
#include "scan/VerdictCache.h"

#include <QFileInfo>

#include <mutex>

using namespace Qt::StringLiterals;

std::unique_ptr<VerdictCache> EngineScan::keptVerdicts(const EngineService& service, const QString& folder,
                                                       qint64 sizeLimit)
{
    // What judges a file: the set the engine has loaded (every file's name, size and time), the
    // engine itself and its version of the official set, and what the scan asks of it.
    const std::optional<QByteArray> loaded = service.loadedSignatures();
    const std::optional<QByteArray> version = service.command("VERSION");
    if (folder.isEmpty() || !loaded || !version) {
        return nullptr;
    }
    const QByteArray generation = "engine 1\n" + *loaded + '\n' + *version + '\n' + QByteArray::number(sizeLimit) +
                                  '\n' + EngineProcess::excludedPattern().toUtf8() + '\n' +
                                  QByteArray::number(EngineOutput::folderDepth);
    return std::make_unique<VerdictCache>(folder, u"engine"_s, generation);
}

void EngineScan::startService(const EngineService& service)
{
    // A folder scan reads nothing outside its folder; a full scan nothing outside the system's root.
    const QString path = scannedTarget;
    const QString root = full ? context.locations.root()
                              : (ScannedTree(u"/"_s).status(path).isDirectory ? path : QFileInfo(path).path());
    const quint64 id = scanId;
    const CancellationToken token = run->token;
    const QString verdictFolder = context.defaults->verdictCache()
                                      ? VerdictCache::folderIn(context.process.cacheFolder)
                                      : QString();
    engineThread.start(token, [this, service = EngineService(service), id, token, root, path, keepStarted = keeper,
                               limit = sizeLimit(), verdictFolder]() mutable {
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
            const std::unique_ptr<VerdictCache> verdicts = keptVerdicts(service, verdictFolder, limit);
            if (verdicts && !verdicts->notice().isEmpty()) {
                post([this, notice = verdicts->notice()] { noticeOnce(notice); });
            }
            problem = EngineServiceScan(service.socketPath(), root, path, limit, verdicts.get())
                          .run(token, [this, id](const QList<EngineOutput::Line>& lines) {
                              QMetaObject::invokeMethod(
                                  this, [this, id, lines] { serviceLines(id, lines); },
                                  Qt::QueuedConnection);
                          });
            if (verdicts) {
                // What a stopped or failed scan found clean is as sure as a finished one's.
                if (const Result saved = verdicts->save(); !saved) {
                    post([this, reason = saved.reason()] { noticeOnce(reason); });
                }
                post([this, hits = verdicts->hits()] { fromCache = hits; });
            }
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
