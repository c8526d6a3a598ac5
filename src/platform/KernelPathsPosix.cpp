#include "platform/KernelPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/param.h>
#include <cstring>
#include <unistd.h>
#ifdef __APPLE__
#include <stdio.h>
#endif

// Where there is no openat2 nor statx: the scanned tree resolves every path by hand (ENOSYS
// says so), and a mount is told by its device alone.
namespace KernelPaths {

int openInRoot(int /*root*/, const QByteArray& /*relative*/, int /*flags*/)
{
    errno = ENOSYS;
    return -1;
}

int openBeneath(int /*folder*/, const QByteArray& /*relative*/, int /*flags*/)
{
    errno = ENOSYS;
    return -1;
}

int renameNoReplace(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to)
{
#ifdef RENAME_EXCL
    return ::renameatx_np(fromFolder, from.constData(), toFolder, to.constData(), RENAME_EXCL);
#else
    (void)fromFolder;
    (void)from;
    (void)toFolder;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

std::optional<MountIdentity> mountOf(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    MountIdentity mount;
    mount.device = status.st_dev;
    return mount;
}

bool sameMount(const MountIdentity& a, const MountIdentity& b)
{
    return a.device == b.device;
}

QByteArray pathOf(int fd)
{
#ifdef F_GETPATH
    char path[PATH_MAX] = {};
    if (::fcntl(fd, F_GETPATH, path) == 0) {
        return QByteArray(path);
    }
#else
    (void)fd;
#endif
    return QByteArray();
}

} // namespace KernelPaths

bool KernelPaths::keepsChangeTimes(int fd)
{
#ifdef __APPLE__
    struct statfs system {};
    return ::fstatfs(fd, &system) == 0 &&
           (std::strcmp(system.f_fstypename, "apfs") == 0 || std::strcmp(system.f_fstypename, "hfs") == 0);
#else
    // Where the type cannot be told, no change time is trusted.
    (void)fd;
    return false;
#endif
}
