#pragma once

#include <QMutex>
#include <QThread>

#include <functional>
#include <memory>

// "The last thread started for this activity": an operation that finds itself off its thread
// starts a new thread running itself, unless the previous one is still alive, in which case the
// call is dropped. On its own thread (isCurrent) the operation does its work.
class ThreadOperation {
public:
    ThreadOperation() = default;
    ThreadOperation(const ThreadOperation&) = delete;
    ThreadOperation& operator=(const ThreadOperation&) = delete;
    // Waits for the last thread: nothing it touches may be freed under it.
    ~ThreadOperation();

    // Starts `body` on a new thread; false (and nothing started) while the last one is alive.
    bool start(std::function<void()> body);
    bool isCurrent() const;
    bool isRunning() const;
    // Waits until the last thread started has finished; returns at once when called from it.
    void wait();

private:
    mutable QMutex mutex;
    std::shared_ptr<QThread> thread;
};
