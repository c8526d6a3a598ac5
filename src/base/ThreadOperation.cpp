#include "base/ThreadOperation.h"

ThreadOperation::~ThreadOperation()
{
    wait();
}

bool ThreadOperation::start(std::function<void()> body)
{
    QMutexLocker lock(&mutex);
    if (thread && !thread->isFinished()) {
        return false;
    }
    if (thread) {
        thread->wait();
    }
    thread.reset(QThread::create(std::move(body)));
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
    return thread && !thread->isFinished();
}

void ThreadOperation::wait()
{
    std::shared_ptr<QThread> current;
    {
        QMutexLocker lock(&mutex);
        current = thread;
    }
    if (current && QThread::currentThread() != current.get()) {
        current->wait();
    }
}
