// What is done to the items of a scanned tree: held, identified, removed, and a folder made for
// a restore. Every way to an item is opened from the root without following a link.
#include "platform/ScannedTree.h"

#include "base/PathText.h"
#include "platform/FolderEntries.h"
#include "platform/KernelPaths.h"

#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using KernelPaths::MountIdentity;
using KernelPaths::mountOf;
using KernelPaths::sameMount;

// Empties and removes one folder, never following a link and never entering another mount, a
// bind mount of the same file system included. The first error is kept in `error`, the first
// mount point left in `keptMount` (as a path below `shown`, the folder's own path).
class FolderRemover {
public:
    // Keeps references to all four arguments, so it must not outlive them; removeEntry builds one
    // on the stack for a single call.
    FolderRemover(const MountIdentity& parentMount, const QString& shown, const CancellationToken* cancel,
                  const std::function<void()>& removedItem)
        : parentMount(parentMount)
        , shown(shown)
        , cancel(cancel)
        , removedItem(removedItem)
    {}

    // Removes the folder `name` in `parent` (whose mount is the parent mount).
    void remove(int parent, const QByteArray& name)
    {
        // enter either pushes a frame for the folder or records an error or a kept mount and
        // pushes nothing.
        enter(parent, name);
        if (frames.empty()) {
            // A folder that could not be opened is still removed if it is empty; one left because
            // of a mount is kept.
            if (keptMount.isEmpty()) {
                removeEmptied(parent, name);
            }
            return;
        }
        while (!frames.empty()) {
            // Stopping here closes the remaining frames as they are destroyed; partly emptied
            // folders stay.
            if (cancel && cancel->isCancelled()) {
                return;
            }
            Frame& frame = frames.back();
            if (frame.at == frame.entries.size()) {
                // The name is copied first because pop_back destroys the frame that holds it.
                const QByteArray emptied = frame.name;
                frames.pop_back();
                // The emptied folder is removed from the frame above it, or from parent when it is
                // the item itself; pop_back has already closed its own descriptor.
                removeEmptied(frames.empty() ? parent : frames.back().folder.get(), emptied);
                continue;
            }
            // Copied, because removeEntry may push a frame, which can move the vector's storage
            // and leave a reference into it dangling.
            const FolderEntry entry = frame.entries[frame.at++];
            removeEntry(frame.folder.get(), entry);
        }
    }

    // The first error noted; later errors are dropped.
    int error = 0;
    // Path of the first folder left because something is mounted there, or "" when there is none.
    QString keptMount;

private:
    struct Frame {
        FileDescriptor folder;
        QByteArray name;
        std::vector<FolderEntry> entries;
        std::size_t at = 0;
    };

    void note(int number)
    {
        if (error == 0) {
            error = number;
        }
    }

    // The path of `folderName` inside the folder being emptied (the item itself before any).
    QString pathOf(const QByteArray& folderName) const
    {
        // frames[0] is the item itself (shown), so only the names from index 1 on are appended:
        // shown "/x/d", frames d, a, b and folderName "m" give "/x/d/a/b/m".
        if (frames.empty()) {
            return shown;
        }
        QString path = shown;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            path += u'/' + PathText::fromNative(frames[i].name);
        }
        return path + u'/' + PathText::fromNative(folderName);
    }

    // Opens `folderName` in `in` and lists it as the next frame, unless something is mounted there.
    void enter(int in, const QByteArray& folderName)
    {
        // With O_NOFOLLOW, a link in the folder's place fails to open and is noted, rather than
        // followed.
        FileDescriptor folder(::openat(in, folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const std::optional<MountIdentity> mount = folder.isOpen() ? mountOf(folder.get()) : std::nullopt;
        if (!mount) {
            note(errno);
            return;
        }
        // Either test is enough to leave the folder alone: being the root of a mount, or lying on
        // a mount other than the parent's.
        if (mount->isMountRoot || !sameMount(*mount, parentMount)) {
            // Something is mounted here: left as it is, whatever it holds.
            note(EXDEV);
            if (keptMount.isEmpty()) {
                keptMount = pathOf(folderName);
            }
            return;
        }
        int listError = 0;
        std::optional<std::vector<FolderEntry>> entries = folderEntriesOf(folder.get(), &listError);
        if (!entries) {
            // Not listable: removing it can only work when it is empty.
            note(listError);
        }
        // An unlistable folder still gets a frame with no entries, so the loop will try to remove
        // it, which only works if it is empty.
        frames.push_back(Frame{std::move(folder), folderName, entries.value_or(std::vector<FolderEntry>()), 0});
    }

    void removeEmptied(int in, const QByteArray& folderName)
    {
        if (::unlinkat(in, folderName.constData(), AT_REMOVEDIR) != 0) {
            note(errno);
        } else if (removedItem) {
            removedItem();
        }
    }

    // A folder is entered (its frame comes next); anything else is unlinked.
    void removeEntry(int folder, const FolderEntry& entry)
    {
        bool isFolder = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            struct stat status {};
            // ENOENT means the entry went away in the meantime, which is not counted as an error.
            if (::fstatat(folder, entry.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    note(errno);
                }
                return;
            }
            isFolder = S_ISDIR(status.st_mode);
        }
        if (isFolder) {
            // The new frame is taken up on the next pass of the loop in remove.
            enter(folder, entry.name);
            return;
        }
        // Flag 0 unlinks a non-folder, a link included, as itself.
        if (::unlinkat(folder, entry.name.constData(), 0) != 0) {
            if (errno != ENOENT) {
                note(errno);
            }
        } else if (removedItem) {
            removedItem();
        }
    }

    const MountIdentity& parentMount;
    const QString& shown;
    const CancellationToken* cancel;
    const std::function<void()>& removedItem;
    std::vector<Frame> frames;
};

} // namespace

ScannedTree::Held ScannedTree::hold(const QString& path) const
{
    Held held;
    // normalised gives "" for a path outside the root.
    QString clean = normalised(path);
    // Trailing slashes go so that the last component is the name: "/srv/x/a/" holds "a".
    while (clean.size() > 1 && clean.endsWith(u'/')) {
        clean.chop(1);
    }
    held.path = clean;
    if (clean.isEmpty() || !rootFolder.isOpen()) {
        held.error = EXDEV;
        return held;
    }
    // The root itself has no parent folder to hold it by, so it is refused.
    if (clean == rootPath || systemPath(clean) == u"/"_s) {
        held.error = EPERM;
        return held;
    }
    const QString inside = systemPath(clean);
    // inside always starts with '/', so slash is at least 0: "/etc/a" gives name "a" and folder
    // "etc", and "/a" gives folder "", which becomes ".".
    const qsizetype slash = inside.lastIndexOf(u'/');
    held.name = PathText::toNative(inside.mid(slash + 1));
    QByteArray folder = PathText::toNative(inside.left(slash));
    while (folder.startsWith('/')) {
        folder.remove(0, 1);
    }
    if (folder.isEmpty()) {
        folder = ".";
    }
    int error = 0;
    const int fd = KernelPaths::openBeneath(rootFolder.get(), folder, KernelPaths::referenceOnly | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        held.folder = FileDescriptor(fd);
        return held;
    }
    error = errno;
    // Only the same errors as in open lead to the walk by hand; any other error is final.
    if (error == ENOSYS || error == EPERM || error == ENAMETOOLONG || error == EAGAIN) {
        // No creation; ".." cannot occur after normalised, and a link on the way fails with ELOOP.
        held.folder = walkBeneath(folder, std::nullopt, &error);
    }
    held.error = held.folder.isOpen() ? 0 : error;
    return held;
}

// create: no outer value means nothing is made; an outer value with an owner means new folders are
// given to that owner.
FileDescriptor ScannedTree::walkBeneath(const QByteArray& relative, std::optional<std::optional<uid_t>> create,
                                        int* error) const
{
    // A duplicate of the root, so current can be replaced by move without closing rootFolder. A
    // path with no components returns this duplicate.
    FileDescriptor current(::fcntl(rootFolder.get(), F_DUPFD_CLOEXEC, 0));
    for (const QByteArray& name : componentsOf(relative)) {
        if (name == ".") {
            continue;
        }
        // ".." is refused with EXDEV instead of climbing.
        if (name == "..") {
            *error = EXDEV;
            return FileDescriptor();
        }
        FileDescriptor step;
        // Up to three tries: open; on ENOENT with create, make the folder; EEXIST (made by someone
        // else meanwhile) goes back to opening.
        for (int attempt = 0; attempt < 3 && !step.isOpen(); ++attempt) {
            step = FileDescriptor(::openat(current.get(), name.constData(), KernelPaths::referenceOnly | O_NOFOLLOW | O_CLOEXEC));
            if (step.isOpen() || errno != ENOENT || !create) {
                break;
            }
            if (::mkdirat(current.get(), name.constData(), 0755) != 0) {
                if (errno != EEXIST) {
                    *error = errno;
                    return FileDescriptor();
                }
                continue;
            }
            // The owner is changed only when one is named and the effective user is root; a
            // failure is ignored.
            if (*create && ::geteuid() == 0 &&
                ::fchownat(current.get(), name.constData(), **create, static_cast<gid_t>(-1), AT_SYMLINK_NOFOLLOW) != 0) {
                // Best effort: a folder root could not give away stays root's, and still serves.
            }
        }
        struct stat status {};
        if (!step.isOpen() || ::fstat(step.get(), &status) != 0) {
            *error = errno;
            return FileDescriptor();
        }
        // A link on the way gives ELOOP; any other non-folder gives ENOTDIR.
        if (!S_ISDIR(status.st_mode)) {
            *error = S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR;
            return FileDescriptor();
        }
        current = std::move(step);
    }
    return current;
}

FileDescriptor ScannedTree::makeFolder(const QString& path, std::optional<uid_t> owner, int* error) const
{
    const QString clean = normalised(path);
    if (clean.isEmpty() || !rootFolder.isOpen()) {
        *error = EXDEV;
        return FileDescriptor();
    }
    // The leading '/' of the system path is dropped by componentsOf, and the root itself gives
    // back a duplicate of the root folder.
    return walkBeneath(PathText::toNative(systemPath(clean)), owner, error);
}

std::optional<FileIdentity> ScannedTree::identity(const QString& path) const
{
    // O_NOFOLLOW, so a link at the path is identified as itself.
    const FileDescriptor fd = open(path, KernelPaths::referenceOnly | O_NOFOLLOW);
    return fd.isOpen() ? FileIdentity::of(fd.get()) : std::nullopt;
}

ScannedTree::RemovalResult ScannedTree::remove(const QString& path, const CancellationToken* cancel,
                                               const std::function<void()>& removedItem,
                                               const std::optional<FileIdentity>& scanned) const
{
    // A token already cancelled stops before anything is opened.
    if (cancel && cancel->isCancelled()) {
        return {Removal::Stopped, 0};
    }
    const Held held = hold(path);
    if (!held.isHeld()) {
        // No folder there means nothing at the path; a link on the way is not the way the scan
        // took; any other failure leaves the item unknown, so it is not called gone.
        if (held.error == ENOENT || held.error == ENOTDIR) {
            return {Removal::Vanished, 0};
        }
        // ELOOP means a link on the way, which is not the way the scan took.
        return {held.error == ELOOP ? Removal::Changed : Removal::Survived, held.error};
    }
    if (scanned) {
        // The entry is identified through the held folder, so it is the same entry that
        // removeEntry will then act on.
        const std::optional<FileIdentity> now = FileIdentity::ofEntry(held.folder.get(), held.name);
        if (!now) {
            return errno == ENOENT ? RemovalResult{Removal::Vanished, 0} : RemovalResult{Removal::Survived, errno};
        }
        if (!scanned->stillMatches(*now)) {
            return {Removal::Changed, 0};
        }
    }
    return removeEntry(held.folder.get(), held.name, held.path, cancel, removedItem);
}

ScannedTree::RemovalResult ScannedTree::removeEntry(int parent, const QByteArray& name, const QString& shown,
                                                    const CancellationToken* cancel,
                                                    const std::function<void()>& removedItem)
{
    // The name must be a single component, so the removal cannot reach beyond parent.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) {
        return {Removal::Survived, EINVAL};
    }
    struct stat status {};
    // Not following links, so a link to a folder is unlinked as a link and never emptied.
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? RemovalResult{Removal::Vanished, 0} : RemovalResult{Removal::Survived, errno};
    }
    int error = 0;
    QString keptMount;
    if (S_ISDIR(status.st_mode)) {
        // The contents are compared against this mount, so nothing on another mount is entered.
        const std::optional<MountIdentity> parentMount = mountOf(parent);
        if (!parentMount) {
            return {Removal::Survived, errno};
        }
        FolderRemover remover(*parentMount, shown, cancel, removedItem);
        remover.remove(parent, name);
        error = remover.error;
        keptMount = remover.keptMount;
    } else if (::unlinkat(parent, name.constData(), 0) != 0) {
        error = errno;
    } else if (removedItem) {
        removedItem();
    }

    // The outcome rests on whether anything is still at the name: Removed wins even if errors were
    // noted along the way.
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        return {Removal::Removed, 0};
    }
    if (cancel && cancel->isCancelled()) {
        return {Removal::Stopped, error, keptMount};
    }
    // A survivor with no recorded error reports EBUSY, so the caller always receives a nonzero
    // number.
    return {Removal::Survived, error == 0 ? EBUSY : error, keptMount};
}
