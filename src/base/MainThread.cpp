#include "base/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// One blocking hand-off, shared by the waiter and the queued call.
struct HandOff {
    enum class State { Queued, Running, Ran, Dropped, Abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Queued;

    void set(State next)
    {
        {
            std::lock_guard lock(mutex);
            state = next;
        }
        changed.notify_all();
    }
};

// Destroyed with the last copy of the queued call: when that call never ran (its context or the
// application went first), the waiter learns it here instead of waiting for ever.
struct DropNotice {
    explicit DropNotice(std::shared_ptr<HandOff> handOff)
        : handOff(std::move(handOff))
    {}
    ~DropNotice()
    {
        std::lock_guard lock(handOff->mutex);
        if (handOff->state == HandOff::State::Queued) {
            handOff->state = HandOff::State::Dropped;
            handOff->changed.notify_all();
        }
    }
    DropNotice(const DropNotice&) = delete;
    DropNotice& operator=(const DropNotice&) = delete;
    std::shared_ptr<HandOff> handOff;
};

} // namespace

bool isMainThread()
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void postToMainThread(QObject* context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

bool runOnMainThread(QObject* context, std::function<void()> work, const CancellationToken* cancel)
{
    if (isMainThread()) {
        work();
        return true;
    }
    if (!QCoreApplication::instance() || !context) {
        return false;
    }
    auto handOff = std::make_shared<HandOff>();
    auto notice = std::make_shared<DropNotice>(handOff);
    QMetaObject::invokeMethod(
        context,
        [handOff, notice, work = std::move(work)] {
            {
                std::lock_guard lock(handOff->mutex);
                if (handOff->state != HandOff::State::Queued) {
                    return;
                }
                handOff->state = HandOff::State::Running;
            }
            work();
            handOff->set(HandOff::State::Ran);
        },
        Qt::QueuedConnection);
    notice.reset();

    std::unique_lock lock(handOff->mutex);
    for (;;) {
        switch (handOff->state) {
        case HandOff::State::Ran:
            return true;
        case HandOff::State::Dropped:
        case HandOff::State::Abandoned:
            return false;
        case HandOff::State::Queued:
        case HandOff::State::Running:
            break;
        }
        if (cancel && cancel->isCancelled()) {
            if (handOff->state == HandOff::State::Queued) {
                handOff->state = HandOff::State::Abandoned;
            }
            return false;
        }
        // The token has no way to wake us, so look at it now and then.
        handOff->changed.wait_for(lock, std::chrono::milliseconds(10));
    }
}
