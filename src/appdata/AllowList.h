#pragma once

#include "platform/ScannedTree.h"
#include "appdata/ApplicationDatabase.h"

#include <QDateTime>
#include <QList>
#include <QMultiHash>
#include <QString>

#include <memory>
#include <optional>

// One detection the user said is fine.
struct AllowEntry {
    qint64 id = 0;
    // The item's path as the scanned system names it, and that system's root on this machine.
    QString path;
    QString root;
    // The threat allowed there; "" allows every threat at the path.
    QString threat;
    // SHA-256 of the regular file's content when it was allowed; for a folder "tree:" and a hash
    // of every entry below it (names, inodes, sizes, times), so that a file added or changed in it
    // since is no longer covered; "" for a link. A changed item is flagged again.
    QString sha256;
    QDateTime added;
};

// Which detections of one scanned system are allowed: read once when a scan starts, then asked
// from any thread. A path matches an entry only while the item is what it was when allowed: the
// same content for a regular file, still no regular file otherwise.
class AllowMatcher {
public:
    // Allows nothing.
    AllowMatcher() = default;
    // The entries of `entries` that belong to the system at `root`.
    AllowMatcher(const QList<AllowEntry>& entries, const QString& root);

    bool isEmpty() const { return byPath.isEmpty(); }
    // Whether the detection of `threat` at `path` (on this machine, inside `tree`'s root) is allowed.
    bool allows(const ScannedTree& tree, const QString& path, const QString& threat) const;

private:
    QMultiHash<QString, AllowEntry> byPath;
};

// The allow-list, kept in the application's database beside the quarantine.
class AllowList {
public:
    // The list of the application data folder `dataFolder` ("" keeps nothing).
    explicit AllowList(const QString& dataFolder);
    ~AllowList();

    // Allows `threat` ("" for every threat) at the item `path` (on this machine, inside `tree`'s
    // root), bound to the content it has now. An entry for the same path and threat is replaced.
    // With `scanned`, only while the item is still the one a scan found (refused otherwise).
    std::optional<AllowEntry> add(const ScannedTree& tree, const QString& path, const QString& threat,
                                  QString* problem, const std::optional<FileIdentity>& scanned = std::nullopt);
    // Removes the entry `id`; false (and why) when there is none.
    bool remove(qint64 id, QString* problem);
    // Removes every entry of the item `path` (on this machine, inside `tree`'s root); how many.
    std::optional<int> removePath(const ScannedTree& tree, const QString& path, QString* problem);
    // Every entry, oldest first.
    std::optional<QList<AllowEntry>> entries(QString* problem);
    // The entries of the system at `root`, ready to be asked; allows nothing (and says why) when
    // the list cannot be read.
    AllowMatcher matcher(const QString& root, QString* problem);

    // SHA-256 of the regular file at `path` as hex ("" when it is no regular file); nothing when
    // it cannot be read.
    static std::optional<QString> contentSha256(const ScannedTree& tree, const QString& path);
    // The same for the open descriptor `fd`.
    static std::optional<QString> sha256Of(int fd);

private:
    bool open(QString* problem);

    QString databaseFile;
    std::unique_ptr<ApplicationDatabase> database;
};
