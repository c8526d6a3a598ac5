#include "realtime/PersistenceWatch.h"

#include "platform/ScannedTree.h"

#include <QSet>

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
            known.insert(item.file, stamp(item.file));
        }
        auto watcher = FolderSettleWatcher::watch(onDisk, [this, folder] { folderSettled(folder); });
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
    QSet<QString> present;
    for (const PersistentItem& item : inventory.itemsIn(folder)) {
        present.insert(item.file);
        const QString now = stamp(item.file);
        const auto before = known.constFind(item.file);
        if (before != known.cend() && *before == now) {
            continue;
        }
        known.insert(item.file, now);
        emit itemAppeared(item);
    }
    // Items gone from this folder are forgotten: one that comes back is new again.
    const QString prefix = folder.path + u'/';
    known.removeIf([&](QHash<QString, QString>::iterator entry) {
        return entry.key().startsWith(prefix) && !present.contains(entry.key());
    });
}
