#pragma once

#include "base/CancellationToken.h"
#include "platform/ScannedTree.h"
#include "quarantine/ApplicationDatabase.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One item kept in the quarantine.
struct QuarantineEntry {
    qint64 id = 0;
    // The item's path as the scanned system names it, and that system's root on this machine.
    QString path;
    QString root;
    QString threat;
    // Which scan found it ("quick", "full", "folder", "live").
    QString scan;
    QDateTime quarantined;
    qint64 size = 0;
    // SHA-256 of a regular file's content ("" for a link or a folder).
    QString sha256;
    uint owner = 0;
    uint mode = 0;
};

// The quarantine: each item packed whole (ItemArchive), sealed in a container with a key of its
// own, and recorded in the application's database. The order loses nothing: the sealed archive
// is written and synced, then its row committed, then the original removed; an original that
// cannot be removed leaves no entry. A restore writes the item back through descriptors and lets
// the entry go only once the item is whole again. The folder holds only sealed archives.
class QuarantineStore {
public:
    // The archives go into `folder`; the entries into the application's database `databaseFile`.
    QuarantineStore(QString folder, QString databaseFile);
    ~QuarantineStore();

    // Opens the database; false (and why) when it cannot be used. Every other call opens it too.
    bool open(QString* problem);

    // Quarantines the item at `path` (a path on this machine inside `tree`'s root). Its id, or
    // nothing and why; `removal` says how removing the original went (an item that could not be
    // removed is not kept).
    std::optional<qint64> quarantine(const ScannedTree& tree, const QString& path, const QString& threat,
                                      const QString& scan, QString* problem,
                                      ScannedTree::RemovalResult* removal = nullptr,
                                      const CancellationToken* cancel = nullptr);

    // Every entry, oldest first.
    std::optional<QList<QuarantineEntry>> entries(QString* problem);
    std::optional<QuarantineEntry> entry(qint64 id, QString* problem);

    // Writes the item back where it was (`folder` "") or into `folder` (a path on this machine
    // inside the entry's root), under its own name; refused when something is there already.
    bool restore(qint64 id, const QString& folder, QString* problem);

    // Deletes the entry and its archive for good.
    bool remove(qint64 id, QString* problem);

    // What an interrupted quarantine or deletion left: archives that no entry names (and partial
    // ones) are deleted, entries whose archive is gone are dropped. What was cleaned up, in words;
    // nothing (and why) when the database cannot be used.
    std::optional<QStringList> reconcile(QString* problem);

    // The largest item taken, in bytes of content.
    void setItemLimit(qint64 bytes) { itemLimit = bytes; }

private:
    bool writeArchive(const QString& name, const QByteArray& sealed, QString* problem) const;
    std::optional<QByteArray> readArchive(const QString& name, const QString& secret, QString* problem) const;

    QString folder;
    QString databaseFile;
    std::unique_ptr<ApplicationDatabase> database;
    qint64 itemLimit = qint64(1) << 30;
};
