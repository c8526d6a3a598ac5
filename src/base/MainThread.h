#pragma once

#include "base/CancellationToken.h"

#include <QObject>

#include <functional>

// Hand-offs from worker threads to the main thread's event loop.

// True on the thread of the application object; false when there is none.
bool isMainThread();

// Queues `work` on the main thread and returns at once. The call is dropped when `context`
// is destroyed before it runs.
void postToMainThread(QObject* context, std::function<void()> work);

// Runs `work` on the main thread and waits until it has run; runs it inline when already on the
// main thread. Returns true once it ran. Returns false without waiting further when it never can
// run (no application object; `context` or the application destroyed first) or when `cancel` is
// cancelled first. Work still queued when the wait is cancelled never runs; work already running
// goes on to its end, so it must own what it touches (capture by value), never the waiter's stack.
bool runOnMainThread(QObject* context, std::function<void()> work, const CancellationToken* cancel = nullptr);
