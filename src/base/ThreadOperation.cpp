#include "base/ThreadOperation.h"

ThreadOperation::~ThreadOperation()
{
    wait();
}

bool ThreadOperation::start(std::function<void()> body)
{
    QMutexLocker lock(&mutex);
    if (thread && !thread->isFinished()) {
        if (!workFinished) {
            return false;
        }
        finishing.append(thread);
    }
    finishing.removeIf([](const std::shared_ptr<QThread>& old) { return old->isFinished(); });
    if (thread && thread->isFinished()) {
        thread->wait();
    }
    thread.reset(QThread::create(std::move(body)));
    workFinished = false;
    thread->start();
    return true;
}

bool ThreadOperation::isCurrent() const
{
    QMutexLocker lock(&mutex);
    return thread && QThread::currentThread() == thread.get();
}

bool ThreadOperation::isRunning() const
{
    QMutexLocker lock(&mutex);
    return thread && !thread->isFinished() && !workFinished;
}

void ThreadOperation::finishWork()
{
    QMutexLocker lock(&mutex);
    if (thread && QThread::currentThread() == thread.get()) {
        workFinished = true;
    }
}

void ThreadOperation::wait()
{
    QList<std::shared_ptr<QThread>> threads;
    {
        QMutexLocker lock(&mutex);
        threads = finishing;
        if (thread) {
            threads.append(thread);
        }
    }
    for (const std::shared_ptr<QThread>& each : threads) {
        if (QThread::currentThread() != each.get()) {
            each->wait();
        }
    }
}
