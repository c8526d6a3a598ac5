#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <fcntl.h>
#include <optional>
#include <sys/types.h>

// What the kernel can do for the scanned tree where it has it: resolve a path inside a folder as
// if that folder were "/", and tell which mount a file belongs to. Linux has openat2 and statx;
// a platform without them gets its own file, and the tree resolves by hand and compares devices.
namespace KernelPaths {

// The flag that opens a folder or an entry only to reach or identify it: O_PATH on Linux (no read
// permission needed; with O_NOFOLLOW, a link itself), a read-only open where there is no O_PATH.
#ifdef O_PATH
inline constexpr int referenceOnly = O_PATH;
#else
inline constexpr int referenceOnly = O_RDONLY;
#endif

// Opens `relative` below the folder `root` with links and ".." never leaving it; the descriptor,
// or -1 with errno set. ENOSYS, EPERM, ENAMETOOLONG and EAGAIN mean the kernel could not do it
// (no such call, a filter refused it, a path too long, a rename under way): resolve by hand.
int openInRoot(int root, const QByteArray& relative, int flags);

// Opens `relative` below the folder `folder` following no symbolic link at all and never leaving
// it (ELOOP at a link, EXDEV at ".."): the way an act reaches what a scan found. -1 with errno
// set; ENOSYS, EPERM, ENAMETOOLONG and EAGAIN as above.
int openBeneath(int folder, const QByteArray& relative, int flags);

// Renames the entry `from` of the folder `fromFolder` to `to` of `toFolder` only when nothing is
// there under that name yet (EEXIST otherwise): nothing another program put there meanwhile is
// replaced. 0, or -1 with errno set.
int renameNoReplace(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to);

// Which mount a descriptor's file belongs to. The device number alone cannot tell a bind mount of
// the same file system from a folder of it; the mount id can (and a mount's root says it is one).
struct MountIdentity {
    bool hasId = false;
    quint64 id = 0;
    dev_t device = 0;
    bool isMountRoot = false;
};
std::optional<MountIdentity> mountOf(int fd);
bool sameMount(const MountIdentity& a, const MountIdentity& b);

// Whether the file system of the file open as `fd` keeps its files' change times as the kernel
// sets them (ext4, XFS, Btrfs, tmpfs, F2FS, ZFS, APFS, HFS+): no process can set a change time
// back, so an unchanged one says the file was not written. False where that cannot be trusted or
// said (FAT, exFAT, network and FUSE file systems, overlays) and on error.
bool keepsChangeTimes(int fd);

// The path of the file a descriptor is open on, as the kernel knows it; "" when it cannot say.
QByteArray pathOf(int fd);

} // namespace KernelPaths
