#include "base/ThreadOperation.h"

#include <QCoreApplication>

#include <openssl/crypto.h>

namespace {

// Chosen, not inherited: the platform's default for a secondary thread ranges from 512 KB (macOS)
// to whatever the shell's limit says. The work is iterative and bounded (property lists are
// measured before a library recurses over them), and 8 MB leaves a wide margin everywhere.
constexpr uint stackSize = 8u << 20;

// A thread that is destroying its own operation cannot wait for itself, and a QThread must not
// be deleted while it runs: its object is handed over to the main thread, which deletes it once
// the thread has returned.
void releaseFromItsOwnThread(std::shared_ptr<QThread>& thread)
{
    QThread* const raw = thread.get();
    auto* const keeper = new std::shared_ptr<QThread>(std::move(thread));
    QObject::connect(raw, &QThread::finished, QCoreApplication::instance(), [keeper] {
        (*keeper)->wait();
        delete keeper;
    });
}

} // namespace

ThreadOperation::~ThreadOperation()
{
    cancel();
    QList<std::shared_ptr<QThread>> threads;
    {
        QMutexLocker lock(&mutex);
        threads = finishing;
        if (thread) {
            threads.append(thread);
        }
        finishing.clear();
        thread.reset();
    }
    for (std::shared_ptr<QThread>& each : threads) {
        if (QThread::currentThread() == each.get()) {
            releaseFromItsOwnThread(each);
        } else {
            each->wait();
        }
    }
}

bool ThreadOperation::start(const CancellationToken& token, std::function<void()> body)
{
    QMutexLocker lock(&mutex);
    if (thread && !thread->isFinished()) {
        if (!workFinished && !runToken.isCancelled()) {
            return false;
        }
        finishing.append(thread);
    }
    finishing.removeIf([](const std::shared_ptr<QThread>& old) {
        return old->isFinished() && QThread::currentThread() != old.get() && old->wait();
    });
    if (thread && thread->isFinished()) {
        thread->wait();
    }
    thread.reset(QThread::create([body = std::move(body)]() mutable {
        body();
        // The cryptography library keeps state per thread (its error queue) and frees it as the
        // thread exits, which can come after wait() has returned: it goes now, so a thread that
        // was waited for holds nothing when the program ends.
        OPENSSL_thread_stop();
        // What the body holds was made on the thread that started it (jobs with queued
        // connections to their owner): it is released there, never on this thread as it ends.
        QCoreApplication* const application = QCoreApplication::instance();
        if (application) {
            QMetaObject::invokeMethod(application, [held = std::move(body)] {}, Qt::QueuedConnection);
        }
    }));
    thread->setStackSize(stackSize);
    runToken = token;
    workFinished = false;
    thread->start();
    return true;
}

bool ThreadOperation::isCurrent() const
{
    QMutexLocker lock(&mutex);
    return thread && QThread::currentThread() == thread.get();
}

bool ThreadOperation::isBusy() const
{
    QMutexLocker lock(&mutex);
    return thread && !thread->isFinished() && !workFinished && !runToken.isCancelled();
}

void ThreadOperation::finishWork(const CancellationToken& token)
{
    QMutexLocker lock(&mutex);
    if (token == runToken) {
        workFinished = true;
    }
}

void ThreadOperation::cancel()
{
    QMutexLocker lock(&mutex);
    runToken.cancel();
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
