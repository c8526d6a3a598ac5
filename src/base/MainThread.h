#pragma once

#include <QObject>

#include <atomic>
#include <functional>

// Hand-offs from worker threads to the main thread's event loop.

bool isMainThread();

// Queues `work` on the main thread and returns at once. The call is dropped when `context`
// is destroyed before it runs.
void postToMainThread(QObject* context, std::function<void()> work);

// Runs `work` on the main thread and waits until it has run; runs it inline when already on the
// main thread. Returns false without waiting further when `abandon` becomes true or the
// application's event loop has ended, so a worker never blocks forever on a main thread that is
// shutting down.
bool runOnMainThread(QObject* context, std::function<void()> work,
                     const std::atomic<bool>* abandon = nullptr);
