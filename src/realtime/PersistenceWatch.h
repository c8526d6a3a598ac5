#pragma once

#include "persistence/PersistenceInventory.h"
#include "realtime/FolderSettleWatcher.h"

#include <QHash>
#include <QObject>

#include <memory>
#include <vector>

// Watches the folders persistent items live in (launch agents and daemons, startup items,
// kernel and system extensions, the file of the login items) with the settle logic of the applications folder, and reports
// each item that appears or is replaced once its folder has settled. Items present when watching
// starts are never reported. Main thread.
class PersistenceWatch : public QObject {
    Q_OBJECT

public:
    explicit PersistenceWatch(SystemLocations locations, QObject* parent = nullptr);
    ~PersistenceWatch() override;

    // How each folder's watcher waits for it to settle (tests take shorter times); before a start.
    void setSettleTiming(FolderSettleWatcher::Timing timing) { settleTiming = timing; }
    // Starts watching every folder that exists; false when none does (or none can be watched).
    bool start();
    void stop();
    bool isWatching() const { return !watchers.empty(); }
    // The folders watched, as the scanned system names them.
    QStringList watchedFolders() const;

signals:
    // A new or replaced item (what the inventory reads of it).
    void itemAppeared(const PersistentItem& item);

private:
    void folderSettled(const PersistenceInventory::Folder& folder);
    // What tells an item's file apart from an earlier one at the same place.
    QString stamp(const QString& file) const;

    SystemLocations locations;
    PersistenceInventory inventory;
    std::vector<std::unique_ptr<FolderSettleWatcher>> watchers;
    FolderSettleWatcher::Timing settleTiming;
    QStringList watched;
    // The items known, by the folder they were read from, then by file, with their stamp.
    QHash<QString, QHash<QString, QString>> known;
};
