/*
 * Linux side of the kernel path services. openInRoot and openBeneath both go through openResolved,
 * which calls openat2 by its syscall number with different resolve flags, and renameNoReplace uses
 * renameat2. mountOf prefers statx with the mount id and falls back to fstat's device number.
 * pathOf reads the descriptor's link under /proc/self/fd, and keepsChangeTimes matches statfs's
 * file system type against a fixed list.
 */
#include "platform/KernelPaths.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <cstdio>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// openat2 with `resolve`, tried again while the kernel asks for another try (a rename elsewhere in
// the tree made it unsure).
int openResolved(int folder, const QByteArray& relative, int flags, __u64 resolve)
{
    open_how how{};
    how.flags = static_cast<__u64>(flags);
    how.resolve = resolve;
    // At most three tries, and only EAGAIN is retried; after three EAGAINs errno is still EAGAIN,
    // which callers treat as a request to resolve by hand.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Called through syscall, so a kernel without openat2 fails with ENOSYS instead of failing
        // to link.
        const long fd = ::syscall(SYS_openat2, folder, relative.constData(), &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        if (errno != EAGAIN) {
            break;
        }
    }
    return -1;
}

} // namespace

int KernelPaths::openInRoot(int root, const QByteArray& relative, int flags)
{
    // RESOLVE_NO_MAGICLINKS also refuses /proc-style links, which could otherwise lead outside the
    // root.
    return openResolved(root, relative, flags, RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS);
}

int KernelPaths::openBeneath(int folder, const QByteArray& relative, int flags)
{
    return openResolved(folder, relative, flags, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
}

int KernelPaths::renameNoReplace(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to)
{
    return ::renameat2(fromFolder, from.constData(), toFolder, to.constData(), RENAME_NOREPLACE);
}

std::optional<KernelPaths::MountIdentity> KernelPaths::mountOf(int fd)
{
    MountIdentity identity;
#ifdef STATX_MNT_ID
    struct statx status {};
    // An empty path with AT_EMPTY_PATH describes the descriptor itself; AT_SYMLINK_NOFOLLOW keeps
    // an O_PATH link as the link.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &status) == 0) {
        identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
        // The kernel may leave the mount id out; without it, sameMount falls back to devices.
        identity.hasId = (status.stx_mask & STATX_MNT_ID) != 0;
        identity.id = status.stx_mnt_id;
        // Counted as a mount root only when the kernel says it supports the attribute and the
        // attribute is set.
        identity.isMountRoot = (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                               (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        return identity;
    }
#endif
    struct stat plain {};
    if (::fstat(fd, &plain) != 0) {
        return std::nullopt;
    }
    identity.device = plain.st_dev;
    return identity;
}

bool KernelPaths::sameMount(const MountIdentity& a, const MountIdentity& b)
{
    // Mount ids are compared only when both sides have one; otherwise device numbers decide.
    return a.hasId && b.hasId ? a.id == b.id : a.device == b.device;
}

QByteArray KernelPaths::pathOf(int fd)
{
    // readlink writes no terminator, so the buffer is cut to the returned length.
    QByteArray target(PATH_MAX, '\0');
    QByteArray link("/proc/self/fd/");
    link.append(QByteArray::number(fd));
    const ssize_t length = ::readlink(link.constData(), target.data(), static_cast<size_t>(target.size()));
    // A failing readlink, or an empty target, gives "".
    if (length <= 0) {
        return QByteArray();
    }
    target.truncate(length);
    return target;
}

bool KernelPaths::keepsChangeTimes(int fd)
{
    struct statfs system {};
    // A failing fstatfs counts the same as an unlisted type.
    if (::fstatfs(fd, &system) != 0) {
        return false;
    }
    // The types' numbers as the kernel's headers give them (linux/magic.h), and those of the
    // file systems built outside it (ZFS, the APFS driver).
    switch (static_cast<unsigned long>(system.f_type)) {
    case 0xEF53UL: // ext2, ext3, ext4
    case 0x58465342UL: // XFS
    case 0x9123683EUL: // Btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // F2FS
    case 0x2FC12FC1UL: // ZFS
    case 0x42535041UL: // APFS
    case 0x482BUL: // HFS+
        return true;
    default:
        return false;
    }
}
