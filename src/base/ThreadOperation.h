#pragma once

#include "base/CancellationToken.h"

#include <QList>
#include <QMutex>
#include <QThread>

#include <functional>
#include <memory>

// The thread of one self-dispatching activity. A start while the last one is still at work is
// refused and changes nothing; a start after its work was declared over (finishWork) or cancelled
// runs on a new thread while the old one returns. Every run carries a cancellation token. What
// the body captures is released on the application's (main) thread once the body has returned,
// so job objects made there are never destroyed on their worker.
class ThreadOperation {
public:
    ThreadOperation() = default;
    ThreadOperation(const ThreadOperation&) = delete;
    ThreadOperation& operator=(const ThreadOperation&) = delete;
    // Cancels the current run and waits for every thread started. A thread destroying its own
    // operation is not waited for: it is left to delete itself when it returns.
    ~ThreadOperation();

    // Runs `body` on a new thread under `token`; false (and nothing started) while the last run is
    // at work and its token is not cancelled.
    bool start(const CancellationToken& token, std::function<void()> body);
    // The calling thread is the one this operation started last.
    bool isCurrent() const;
    // The last run is at work: started, not declared over, not cancelled.
    bool isBusy() const;
    // Declares the work of the run under `token` over (from any thread), so a new start is taken
    // even while that thread is still returning. A token of an older run changes nothing.
    void finishWork(const CancellationToken& token);
    void cancel();
    // Waits until every thread started has returned; never waits for the calling thread.
    void wait();

private:
    mutable QMutex mutex;
    std::shared_ptr<QThread> thread;
    CancellationToken runToken;
    bool workFinished = false;
    // Threads whose work was over or cancelled when a newer one started; they only have to return.
    QList<std::shared_ptr<QThread>> finishing;
};
