#include "realtime/FolderSettleWatcher.h"

#include "base/PathText.h"
#include "platform/EntryListEvents.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The watcher's state on its worker thread: the descriptor of the folder's events, the cycle flags, the
// scheduled comparisons. Touched on the worker only.
class WatcherCore : public QObject {
public:
    WatcherCore(QString path, FolderSettleWatcher::Timing timing, FolderSettleWatcher* owner)
        : path(std::move(path))
        , timing(timing)
        , owner(owner)
    {}
    ~WatcherCore() override { stop(); }

    bool start(int fd)
    {
        descriptor = fd;
        const QStringList present = FolderSettleWatcher::namesIn(path);
        reported = QSet<QString>(present.cbegin(), present.cend());
        stable.clear();
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { eventsArrived(); });
        return true;
    }

    void stop()
    {
        delete notifier;
        notifier = nullptr;
        if (descriptor >= 0) {
            ::close(descriptor);
            descriptor = -1;
        }
    }

private:
    void eventsArrived()
    {
        EntryListEvents::drain(descriptor);
        changeSeen();
    }

    void changeSeen()
    {
        if (changing) {
            return;
        }
        changing = true;
        stableComparisonsLeft = 1;
        cycle.start();
        compareLater();
    }

    void compareLater()
    {
        const QStringList snapshot = FolderSettleWatcher::namesIn(path);
        QTimer::singleShot(timing.comparisonMs, this,
                           [this, snapshot] { compareWith(snapshot); });
    }

    void compareWith(const QStringList& earlier)
    {
        const QStringList now = FolderSettleWatcher::namesIn(path);
        const bool newEntrySettled = countStableNewEntries(earlier, now);
        changing = !now.isEmpty() && !earlier.isEmpty() && now != earlier;
        if (changing) {
            stableComparisonsLeft = 1;
            // Changes elsewhere in the folder never hold back an entry that has settled, and no
            // stream of changes holds back a report for longer than the longest wait.
            if (newEntrySettled || cycle.hasExpired(timing.longestWaitMs)) {
                report(now);
                cycle.start();
            }
            compareLater();
            return;
        }
        const qint64 remaining = stableComparisonsLeft--;
        if (remaining < 1) {
            report(now);
            return;
        }
        compareLater();
    }

    // Counts, for each entry that was not there at the last report, the comparisons in a row
    // that found it unchanged; true when one has now been unchanged for the settle time.
    bool countStableNewEntries(const QStringList& earlier, const QStringList& now)
    {
        const QSet<QString> before(earlier.cbegin(), earlier.cend());
        QHash<QString, int> counted;
        bool settled = false;
        for (const QString& name : now) {
            if (reported.contains(name) || !before.contains(name)) {
                continue;
            }
            const int comparisons = stable.value(name) + 1;
            counted.insert(name, comparisons);
            settled = settled || comparisons == settleComparisons;
        }
        stable = counted;
        return settled;
    }

    void report(const QStringList& now)
    {
        reported = QSet<QString>(now.cbegin(), now.cend());
        stable.clear();
        // To the main thread; dropped there when the watcher has gone meanwhile.
        QMetaObject::invokeMethod(
            owner,
            [watcher = owner] {
                if (watcher->callback) {
                    watcher->callback();
                }
            },
            Qt::QueuedConnection);
    }

    // Two comparisons in a row: the settle time, for the folder and for a new entry.
    static constexpr int settleComparisons = 2;

    const QString path;
    const FolderSettleWatcher::Timing timing;
    FolderSettleWatcher* const owner;
    QSocketNotifier* notifier = nullptr;
    int descriptor = -1;
    bool changing = false;
    qint64 stableComparisonsLeft = 0;
    // Since the first change of the current cycle (or its last report).
    QElapsedTimer cycle;
    // The entries at the last report, and the new ones with their unchanged comparisons.
    QSet<QString> reported;
    QHash<QString, int> stable;
};

FolderSettleWatcher::FolderSettleWatcher(const QString& watched, Timing timing, QObject* parent)
    : QObject(parent)
    , path(watched)
    , worker(new QThread)
{
    worker->setObjectName(u"FolderWatcher"_s);
    core = new WatcherCore(path, timing, this);
    core->moveToThread(worker);
    connect(worker, &QThread::finished, core, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
}

FolderSettleWatcher::~FolderSettleWatcher()
{
    // The worker ends with its pending comparisons: nothing runs or calls back after this.
    worker->quit();
    worker->wait();
    delete worker;
    callback = nullptr;
}

std::unique_ptr<FolderSettleWatcher> FolderSettleWatcher::create(const QString& path, bool startNow,
                                                                 std::function<void()> callback, Timing timing)
{
    auto watcher = std::make_unique<FolderSettleWatcher>(path, timing);
    watcher->callback = std::move(callback);
    if (startNow && !watcher->start()) {
        return nullptr;
    }
    return watcher;
}

std::unique_ptr<FolderSettleWatcher> FolderSettleWatcher::watch(const QString& path, std::function<void()> callback,
                                                                Timing timing)
{
    return create(path, true, std::move(callback), timing);
}

bool FolderSettleWatcher::start()
{
    if (running) {
        return false;
    }
    // Changes to the list of entries of this folder only: no recursion, no content changes.
    const int fd = EntryListEvents::open(path, &error);
    if (fd < 0) {
        return false;
    }
    QMetaObject::invokeMethod(core, [this, fd] { core->start(fd); }, Qt::BlockingQueuedConnection);
    running = true;
    error.clear();
    return true;
}

bool FolderSettleWatcher::stop()
{
    if (!running) {
        return false;
    }
    QMetaObject::invokeMethod(core, [this] { core->stop(); }, Qt::BlockingQueuedConnection);
    running = false;
    return true;
}

QStringList FolderSettleWatcher::namesIn(const QString& path)
{
    QStringList names;
    DIR* folder = ::opendir(PathText::toNative(path).constData());
    if (!folder) {
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(PathText::fromNative(name));
        }
    }
    ::closedir(folder);
    return names;
}
