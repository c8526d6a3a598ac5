#include "realtime/PersistenceWatch.h"

#include "platform/ScannedTree.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

PersistenceWatch::PersistenceWatch(SystemLocations locations, QObject* parent)
    : QObject(parent)
    , locations(locations)
    , inventory(std::move(locations))
{}

PersistenceWatch::~PersistenceWatch()
{
    stop();
}

QString PersistenceWatch::stamp(const QString& file) const
{
    // The item's own entry, never followed (a link has no stamp): its identity and when it last
    // changed.
    const FileDescriptor entry = ScannedTree(locations.root()).open(locations.underRoot(file), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    struct stat status {};
    if (!entry.isOpen() || ::fstat(entry.get(), &status) != 0) {
        return QString();
    }
    return u"%1:%2:%3:%4"_s.arg(status.st_ino).arg(status.st_size).arg(status.st_mtime).arg(status.st_ctime);
}

bool PersistenceWatch::start()
{
    stop();
    for (const PersistenceInventory::Folder& folder : inventory.folders()) {
        const QString onDisk = locations.underRoot(folder.path);
        if (!ScannedTree(locations.root()).status(onDisk).isDirectory) {
            continue;
        }
        // What is there now is known, never reported.
        for (const PersistentItem& item : inventory.itemsIn(folder)) {
            known[folder.path].insert(item.file, stamp(item.file));
        }
        auto watcher = FolderSettleWatcher::watch(onDisk, [this, folder] { folderSettled(folder); }, settleTiming);
        if (watcher) {
            watchers.push_back(std::move(watcher));
            watched.append(folder.path);
        }
    }
    return !watchers.empty();
}

void PersistenceWatch::stop()
{
    watchers.clear();
    watched.clear();
    known.clear();
}

QStringList PersistenceWatch::watchedFolders() const
{
    return watched;
}

void PersistenceWatch::folderSettled(const PersistenceInventory::Folder& folder)
{
    // The items of this folder now; those gone are forgotten, so one that comes back is new again.
    // (A login item's file lies elsewhere: items are kept by the folder they were read from.)
    const QHash<QString, QString> before = known.take(folder.path);
    QHash<QString, QString>& now = known[folder.path];
    for (const PersistentItem& item : inventory.itemsIn(folder)) {
        const QString stamped = stamp(item.file);
        const auto earlier = before.constFind(item.file);
        const bool reported = now.contains(item.file);
        now.insert(item.file, stamped);
        if (!reported && (earlier == before.cend() || *earlier != stamped)) {
            emit itemAppeared(item);
        }
    }
}
