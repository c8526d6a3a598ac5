#pragma once

#include "base/CancellationToken.h"
#include "base/Settings.h"
#include "platform/ScannedTree.h"
#include "quarantine/ItemArchive.h"
#include "appdata/ApplicationDatabase.h"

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

// How much the quarantine takes and how long it keeps it: the user's settings, or the defaults.
struct QuarantineLimits {
    // The largest item, and all items together, in bytes of content.
    qint64 itemBytes = qint64(1) << 30;
    qint64 totalBytes = qint64(5) << 30;
    // Entries older than this many days are purged.
    int retentionDays = 30;

    // The settings "quarantineItemLimitMB", "quarantineTotalLimitMB" and "quarantineRetentionDays"
    // where they hold a positive number, else the defaults.
    static QuarantineLimits from(const Settings& settings);
    // Stores them in those settings; false when they could not be written.
    bool saveTo(Settings& settings) const;
};

// The quarantine: each item packed whole (ItemArchive), sealed in a container with a key of its
// own, and recorded in the application's database. The order loses nothing: the sealed archive
// is written and synced, then its row committed, then the original removed; an original that
// cannot be removed leaves no entry. A restore writes the item back through descriptors and lets
// the entry go only once the item is whole again. The folder holds only sealed archives.
class QuarantineStore {
public:
    // What a quarantine reached.
    struct Kept {
        enum class Step {
            // Nothing was kept and the original was not touched (`problem` says why).
            NotKept,
            // Kept, then the original could not be removed: the entry was let go again and the
            // item stays where it was (`removal` says how its removal went).
            OriginalLeft,
            // Kept, and nothing is left at the original path.
            Done,
            // Nothing was kept or touched: what is at the path is not the item the scan found
            // (another item, or a link on the way to it).
            Changed,
        };
        Step step = Step::NotKept;
        qint64 id = 0;
        ScannedTree::RemovalResult removal{ScannedTree::Removal::Survived, 0};
        QString problem;

        explicit operator bool() const { return step == Step::Done; }
    };

    // The quarantine of the application data folder `dataFolder`: its archives in the folder
    // "quarantine" there, its entries in the application's database. No data folder ("") keeps
    // nothing.
    explicit QuarantineStore(const QString& dataFolder, QuarantineLimits limits = {});
    ~QuarantineStore();

    // Opens the database; false (and why) when it cannot be used. Every other call opens it too.
    bool open(QString* problem);

    // Quarantines the item at `path` (a path on this machine inside `tree`'s root), found as
    // `threat` by the scan `scan`: packs and seals it, records it, then removes the original.
    Kept quarantine(const ScannedTree& tree, const QString& path, const QString& threat, const QString& scan,
                    const CancellationToken* cancel = nullptr,
                    const std::optional<FileIdentity>& scanned = std::nullopt);

    // Whether `name` is an archive name of the store's own: a bare name of its shape, never a path.
    static bool isArchiveName(const QString& name);

    // Every entry, oldest first.
    std::optional<QList<QuarantineEntry>> entries(QString* problem);
    std::optional<QuarantineEntry> entry(qint64 id, QString* problem);

    // Writes the item back where it was (`folder` "") or into `folder` (a path on this machine
    // inside the entry's root, or as the scanned system names it), under its own name; refused
    // when something is there already. Where the item is now, on this machine.
    // A cancelled restore stops between two blocks and takes back what it wrote.
    // A restore goes below one folder held from the scanned system's root: a link on the way is
    // refused, what is written is renamed into place only when whole, and the item gets its owner
    // back (where it cannot, `notice` says which setuid, setgid and sticky bits it lost).
    std::optional<QString> restore(qint64 id, const QString& folder, QString* problem,
                                   const CancellationToken* cancel = nullptr, QString* notice = nullptr);

    // Deletes the entry and its archive for good.
    bool remove(qint64 id, QString* problem);

    // Deletes every entry older than the retention period; how many, or nothing (and why).
    std::optional<int> purge(QString* problem);

    // What an interrupted quarantine or deletion left: archives that no entry names (and partial
    // ones) are deleted, entries whose archive is gone are dropped. What was cleaned up, in words;
    // nothing (and why) when the database cannot be used.
    std::optional<QStringList> reconcile(QString* problem);

    // What a start does: reconcile(), then purge(); what was done, in words.
    std::optional<QStringList> cleanUp(QString* problem);

    const QString& folder() const { return archiveFolder; }
    const QuarantineLimits& limits() const { return currentLimits; }

private:
    // An entry with where its sealed archive is and the key that opens it.
    struct Stored {
        QuarantineEntry entry;
        QString archive;
        QString secret;
    };
    std::optional<Stored> stored(qint64 id, QString* problem);
    std::optional<qint64> totalSize(QString* problem);
    bool dropEntry(qint64 id, const QString& archive, QString* problem);
    bool holdFolder(QString* problem);
    FileDescriptor lockFolder(int operation) const;
    int openArchive(const QString& archive) const;
    void deleteArchive(const QString& archive) const;
    QString removeAbandonedRestore(const QByteArray& noteName);
    class PartialArchive;
    // An item packed, sealed and written under its archive's name, with the keys that open it.
    struct Sealed {
        QString archiveName;
        QString secret;
        ItemArchive::Packed packed;
    };
    // Packs `name` of the open folder `parent` into a sealed archive of the quarantine folder,
    // when its content fits into `room` bytes.
    std::optional<Sealed> seal(int parent, const QByteArray& name, qint64 room, const CancellationToken* cancel,
                               QString* problem);
    class SealedArchive;
    // The row of an item just sealed from `path` of `tree`: its id, or nothing (and why).
    std::optional<qint64> insertRow(const ScannedTree& tree, const QString& path, const QString& threat,
                                    const QString& scan, const Sealed& sealed, QString* problem);
    // The folder a restore puts an item kept from `entry` into: `into`, or its own folder when
    // "", as the scanned system names it; "" (and why) when that lies outside the system.
    static QString restoreFolder(const ScannedTree& tree, const QuarantineEntry& entry, const QString& into,
                                 QString* problem);
    // Writes the note `note` beside the archives that names where a restore writes its
    // temporary, so that the next clean-up can remove what an ended program left.
    bool writeRestoreNote(const QByteArray& note, const QString& root, const QString& target,
                          const QByteArray& temporary, QString* problem) const;

    QString archiveFolder;
    QString databaseFile;
    QuarantineLimits currentLimits;
    std::unique_ptr<ApplicationDatabase> database;
    // The quarantine folder, held open once it was found to be the store's own.
    FileDescriptor archiveDirectory;
};
