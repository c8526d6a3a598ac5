#pragma once

#include "base/CancellationToken.h"
#include "base/FileContent.h"
#include "base/FileDescriptor.h"
#include "platform/FileIdentity.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

// The file tree of the scanned system, confined to its root. Every path given here is a path on
// disk in its text form (PathText) that lies under the root; it is resolved as the scanned system
// would resolve it: ".." stops at the root, and symbolic links, absolute ones included, are
// followed only inside the root (an absolute link is taken from the root), so nothing outside
// the root is ever opened through it. Names are bytes, and paths have no length limit.
//
// Resolution uses openat2 with RESOLVE_IN_ROOT where the kernel has it, else (or for a path too
// long for it) goes one name at a time under the root. Usable from any thread.
class ScannedTree {
public:
    enum class Resolution { Kernel, ByHand };

    explicit ScannedTree(const QString& root, Resolution resolution = Resolution::Kernel);

    QString root() const { return rootPath; }

    // Whether `path` lies under the root (or is the root).
    bool contains(const QString& path) const;
    // `path` with "." and ".." resolved by name, never above the root; a path that holds neither
    // stays as written. "" for a path outside the root.
    QString normalised(const QString& path) const;
    // The path of the scanned system that `path` stands for ("/" for the root itself).
    QString systemPath(const QString& path) const;

    // Opens `path` with `flags` (O_CLOEXEC and O_NOCTTY are added). Not open, with the error
    // number in `error`, on failure.
    FileDescriptor open(const QString& path, int flags, int* error = nullptr) const;

    struct Status {
        bool exists = false;
        bool isDirectory = false;
        bool isRegular = false;
        // The error number when it does not exist or cannot be reached.
        int error = 0;
    };
    Status status(const QString& path) const;

    // The names in the folder `path`, in the file system's order, as text; nothing (and the error
    // number) when it cannot be listed.
    std::optional<QStringList> names(const QString& path, int* error = nullptr) const;

    // Every item below the folder `path` that is not a folder, at any depth, as paths in the order
    // a depth-first walk in listing order meets them: hidden items and package contents
    // included. Symbolic links are listed but never followed, so the walk cannot loop or leave
    // the root; folders that cannot be read are skipped (and named in `unreadable`).
    QStringList filesBelow(const QString& path, const CancellationToken* cancel = nullptr,
                           QStringList* unreadable = nullptr) const;

    // Where `path` really is on disk once every link in it is resolved (inside the root); "" when
    // it cannot be reached.
    QString resolvedPath(const QString& path) const;

    // How many items filesBelow would list, without keeping their paths.
    // With `lineBreaks`, the files whose path holds a line break (the first thousand); with
    // `deeper`, the files in folders `depth` or more levels below `path`.
    // With `leftOut`, the files whose name it holds true for are counted in `leftOutCount` too.
    qint64 countFilesBelow(const QString& path, const CancellationToken* cancel = nullptr,
                           QStringList* lineBreaks = nullptr, QStringList* deeper = nullptr, int depth = 0,
                           const std::function<bool(const QByteArray& name)>& leftOut = {},
                           qint64* leftOutCount = nullptr) const;

    // Whether the regular file at `path` holds `needle` (FileContent::search on what it opens).
    // With `followLink` false a symbolic link at the path itself is not followed.
    FileContent::Match search(const QString& path, QByteArrayView needle, const CancellationToken* cancel = nullptr,
                              bool followLink = true) const;

    // An item held for an act on it (quarantine, removal): the folder that holds it, open, and its
    // name there. The way to it was opened from the root one folder at a time without following
    // any link, so a folder swapped for a link since the scan is never entered.
    struct Held {
        FileDescriptor folder;
        QByteArray name;
        // The path without "." and "..", as acts name it.
        QString path;
        // Why it could not be held: ELOOP a link on the way, EXDEV outside the root, EPERM the root
        // itself, ENOENT or ENOTDIR nothing there.
        int error = 0;
        bool isHeld() const { return folder.isOpen(); }
    };
    Held hold(const QString& path) const;

    // The folder at `path`, reached from the root one folder at a time without following a link,
    // and made where it is missing (0755; given to `owner` when this runs as root). Not open, and
    // in `error` ELOOP for a link on the way, ENOTDIR for something that is no folder, EXDEV for a
    // path outside the root.
    FileDescriptor makeFolder(const QString& path, std::optional<uid_t> owner, int* error) const;

    // What the scan sees at `path`: the entry itself (a link as a link), its folders resolved as
    // every read resolves them. Nothing when there is none.
    std::optional<FileIdentity> identity(const QString& path) const;

    // How a removal went.
    enum class Removal {
        // Nothing is left at the path.
        Removed,
        // Nothing was there to remove.
        Vanished,
        // Something is still there (the error says why).
        Survived,
        // Cancelled before it was done; what is left is still there.
        Stopped,
        // Not what the scan found any more (another item, or a link on the way): left as it is.
        Changed,
    };
    struct RemovalResult {
        RemovalResult(Removal outcome = Removal::Removed, int error = 0, QString keptMount = QString())
            : outcome(outcome)
            , error(error)
            , keptMount(std::move(keptMount))
        {}
        Removal outcome = Removal::Removed;
        // The first error met, 0 when none.
        int error = 0;
        // The first folder inside that was left because another mount is there ("" when none).
        QString keptMount;
    };

    // Removes the item at `path`, a folder with everything inside it. The folders that lead to it
    // are resolved inside the root like every other path, but the item itself is never followed:
    // a symbolic link is removed as a link, and a folder is emptied through descriptors opened
    // without following anything, so nothing outside it is touched; whatever is mounted inside it
    // (another file system, or a bind mount of the same one) is left alone and named. The root
    // itself is never removed. `removedItem` is called after every item that went.
    // With `scanned`, only the item the scan found is removed: the way to it is held as hold()
    // does, and an item that is not that one any more is Changed.
    RemovalResult remove(const QString& path, const CancellationToken* cancel = nullptr,
                         const std::function<void()>& removedItem = {},
                         const std::optional<FileIdentity>& scanned = std::nullopt) const;
    // The same for the entry `name` of the open folder `parent`, whoever owns it: the entry is
    // never followed, and a folder is emptied as above. `shown` is its path for what is said.
    static RemovalResult removeEntry(int parent, const QByteArray& name, const QString& shown,
                                     const CancellationToken* cancel = nullptr,
                                     const std::function<void()>& removedItem = {});

private:
    void walkFiles(const QString& path, const CancellationToken* cancel, QStringList* unreadable,
                   const std::function<void(const QString& folder, const QByteArray& name)>& onFile) const;
    FileDescriptor openByHand(const QByteArray& relative, int flags, int* error) const;
    // The folder `relative` below the root, one component at a time without following a link;
    // with `create`, missing folders are made (given to its owner, when one is named, as root).
    FileDescriptor walkBeneath(const QByteArray& relative, std::optional<std::optional<uid_t>> create,
                               int* error) const;
    static QList<QByteArray> componentsOf(const QByteArray& path);

    QString rootPath;
    FileDescriptor rootFolder;
    Resolution resolution;
};
