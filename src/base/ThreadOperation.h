#pragma once

#include <QList>
#include <QMutex>
#include <QThread>

#include <functional>
#include <memory>

// "The last thread started for this activity": an operation that finds itself off its thread
// starts a new thread running itself, unless the previous one is still at work, in which case the
// call is dropped. On its own thread (isCurrent) the operation does its work.
class ThreadOperation {
public:
    ThreadOperation() = default;
    ThreadOperation(const ThreadOperation&) = delete;
    ThreadOperation& operator=(const ThreadOperation&) = delete;
    // Waits for every thread it started: nothing they touch may be freed under them.
    ~ThreadOperation();

    // Starts `body` on a new thread; false (and nothing started) while the last one is at work.
    bool start(std::function<void()> body);
    bool isCurrent() const;
    bool isRunning() const;
    // Called on the operation's own thread when its work is over and only a last hand-off to the
    // main thread remains: a start made from that hand-off (a new scan begun as the last one ends)
    // is no longer dropped.
    void finishWork();
    // Waits until the threads started have finished; never waits for the calling thread itself.
    void wait();

private:
    mutable QMutex mutex;
    std::shared_ptr<QThread> thread;
    bool workFinished = false;
    // Threads whose work was over when a newer one started; they only have to return.
    QList<std::shared_ptr<QThread>> finishing;
};
