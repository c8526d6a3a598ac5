#include "base/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

#include <memory>
#include <mutex>

namespace {

std::atomic<bool> eventLoopEnded{false};

void watchForShutdown()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (auto* app = QCoreApplication::instance()) {
            QObject::connect(
                app, &QCoreApplication::aboutToQuit, app, [] { eventLoopEnded = true; },
                Qt::DirectConnection);
        }
    });
}

} // namespace

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void postToMainThread(QObject* context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

bool runOnMainThread(QObject* context, std::function<void()> work, const std::atomic<bool>* abandon)
{
    if (isMainThread()) {
        work();
        return true;
    }
    watchForShutdown();
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        context,
        [done, work = std::move(work)] {
            work();
            done->release();
        },
        Qt::QueuedConnection);
    while (!done->tryAcquire(1, 50)) {
        if (eventLoopEnded || (abandon && *abandon)) {
            return false;
        }
    }
    return true;
}
