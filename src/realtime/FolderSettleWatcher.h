#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QThread;
class WatcherCore;

// The time between two comparisons of a folder's listing, and the longest a stream of changes
// holds back a call; the shipped times are the defaults, tests take shorter ones.
struct FolderSettleTiming {
    int comparisonMs = 1000;
    qint64 longestWaitMs = 10000;
};

// Watches one folder for changes to its list of entries (EntryListEvents: entries created,
// removed or renamed, no recursion) and, once the list has stopped changing, calls back on the main thread.
// After the first change it compares the listing with itself once a second and calls back after
// two comparisons in a row found no difference, or as soon as an entry that is new since the
// last call has itself stayed unchanged for two comparisons, whatever its neighbours do; while
// the folder keeps changing, it calls back at least every ten seconds (both times are `Timing`). The event handling and the comparisons run on
// one serial worker (a thread with its own event loop), so the cycle's state needs no lock. Idle
// costs nothing: no polling while the folder does not change. A released watcher receives no
// events and calls nothing.
class FolderSettleWatcher : public QObject {
    Q_OBJECT

public:
    using Timing = FolderSettleTiming;

    explicit FolderSettleWatcher(const QString& path, Timing timing = {}, QObject* parent = nullptr);
    ~FolderSettleWatcher() override;

    // A watcher with `callback`, started when `startNow` (none when that start fails).
    static std::unique_ptr<FolderSettleWatcher> create(const QString& path, bool startNow,
                                                        std::function<void()> callback, Timing timing = {});
    static std::unique_ptr<FolderSettleWatcher> watch(const QString& path, std::function<void()> callback,
                                                       Timing timing = {});

    // False when running already, or when the folder cannot be watched (then `lastError`).
    bool start();
    // False when not running.
    bool stop();
    bool isRunning() const { return running; }
    QString lastError() const { return error; }

    // The names in the folder, in the listing's order ("." and ".." left out); none when it
    // cannot be listed.
    static QStringList namesIn(const QString& path);

    QString watchedPath() const { return path; }
    std::function<void()> callback;

private:
    QString path;
    QThread* worker = nullptr;
    WatcherCore* core = nullptr;
    bool running = false;
    QString error;
};
