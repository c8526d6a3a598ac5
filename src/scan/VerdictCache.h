#pragma once

#include "base/Result.h"
#include "platform/FileIdentity.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// The files a scan found clean, kept for the next: a file whose identity (device, inode, size,
// modification and change time in nanoseconds) and the generation of what judged it (a hash of
// the signatures and of every setting that changes results) are unchanged is not read again.
// The change time is what makes this safe: a process that rewrites a file and sets its
// modification time back cannot set it (only the kernel does), so only files of file systems
// that keep change times are looked up or kept.
//
// On disk, one file per kind of verdict in the account's cache folder (0700, the file 0600): a
// hash table read through a memory map, replaced whole by a rename, never written in place. A
// scan looks up the table as it was when the scan began and gathers what it learns; save() merges
// that, under a lock, into the table as it is then, so two scans at once each add theirs. A kill
// at any moment leaves the old table or the new one; a table that is damaged, cut short, another
// kind of file or a link is set aside and made anew (notice() says so), and at worst a file is
// scanned again. The table keeps the newest `maximumEntries` verdicts.
class VerdictCache {
public:
    static constexpr qsizetype maximumEntries = qsizetype(1) << 20;

    // What the cache says of a file.
    enum class Answer {
        // Judged clean by this generation and unchanged since: not to be read again.
        Clean,
        // To be scanned; a clean verdict may be kept.
        Unknown,
        // To be scanned; its file system's change times cannot be trusted, so nothing is kept.
        Untrusted,
    };

    // The verdicts named `name` ("engine", "rules") in `folder`, for `generation` (any bytes
    // that change with what judges: they are hashed). Verdicts of another generation are none.
    VerdictCache(QString folder, QString name, const QByteArray& generation);
    ~VerdictCache();
    VerdictCache(const VerdictCache&) = delete;
    VerdictCache& operator=(const VerdictCache&) = delete;

    // The file open as `fd`, whose identity is `identity` (taken from `fd` before it is read);
    // `context`, what else the verdict depends on (a hash of the name the file is seen by, where
    // rules look at it), 0 when nothing does.
    // A file changed less than `recentChange` ago is Untrusted: the kernel keeps change times in
    // ticks of its clock, and a second write in the tick of the one judged would keep its time.
    // A change time of whole seconds is one of a file system that keeps no more (HFS+, small
    // ext4 inodes): such a file is Untrusted for two seconds.
    // Any thread.
    Answer lookup(int fd, const FileIdentity& identity, quint64 context = 0) const;
    void setRecentChange(std::chrono::nanoseconds margin) { recentChange = margin; }
    // The file was read and found clean / found anything else (a detection, an error, not read
    // whole). Any thread.
    void recordClean(const FileIdentity& identity, quint64 context = 0);
    void forget(const FileIdentity& identity, quint64 context = 0);
    // How many lookups said Clean.
    qint64 hits() const;

    // Merges what this scan learnt into the kept table; nothing is written when it learnt
    // nothing.
    Result save();
    // What was wrong with the kept table when it was read ("" when nothing was).
    QString notice() const { return problem; }

    // The folder of the kept tables in the account's cache folder `cacheFolder`; "" without one.
    static QString folderIn(const QString& cacheFolder)
    {
        return cacheFolder.isEmpty() ? QString() : cacheFolder + QStringLiteral("/verdicts");
    }
    // Removes every kept table of `folder`.
    static Result clear(const QString& folder);

private:
    struct Table;
    struct Key {
        quint64 device;
        quint64 inode;
        quint64 context;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.device, key.inode, key.context); }

    QString folder;
    QString name;
    QByteArray generation;
    std::unique_ptr<Table> table;
    QString problem;
    mutable QMutex mutex;
    mutable QHash<quint64, bool> trustedDevices;
    mutable qint64 found = 0;
    std::chrono::nanoseconds recentChange = std::chrono::milliseconds(20);
    // What this scan learnt: a clean identity, or nothing for one to forget.
    QHash<Key, std::optional<FileIdentity>> learnt;
};
