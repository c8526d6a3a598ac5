/*
 * Builds FileIdentity values from the stat data of an open descriptor or of a folder entry,
 * compares a later value with an earlier one, and turns a value into text and back. Both of and
 * ofEntry go through identityOf, so the two fill every field the same way. A failing stat gives
 * nothing rather than an identity of kind None, and fromText refuses a stored None, so only a real
 * stat result ever becomes a valid identity.
 */
#include "platform/FileIdentity.h"

#include <QList>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

qint64 nanoseconds(const struct timespec& time)
{
    // Seconds and nanoseconds folded into one count: 2 s and 500 ns give 2000000500.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity identityOf(const struct stat& status)
{
    FileIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    // S_IFMT masks off the permission bits; sockets, FIFOs and devices all become Other.
    switch (status.st_mode & S_IFMT) {
    case S_IFREG:
        identity.kind = FileIdentity::Kind::Regular;
        break;
    case S_IFDIR:
        identity.kind = FileIdentity::Kind::Directory;
        break;
    case S_IFLNK:
        identity.kind = FileIdentity::Kind::SymbolicLink;
        break;
    default:
        identity.kind = FileIdentity::Kind::Other;
        break;
    }
    identity.size = qint64(status.st_size);
#ifdef __APPLE__
    identity.modifiedNs = nanoseconds(status.st_mtimespec);
    identity.changedNs = nanoseconds(status.st_ctimespec);
#else
    identity.modifiedNs = nanoseconds(status.st_mtim);
    identity.changedNs = nanoseconds(status.st_ctim);
#endif
    return identity;
}

} // namespace

std::optional<FileIdentity> FileIdentity::of(int fd)
{
    struct stat status {};
    // A descriptor opened with O_PATH | O_NOFOLLOW on a link stands for the link itself.
    if (::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return identityOf(status);
}

std::optional<FileIdentity> FileIdentity::ofEntry(int folder, const QByteArray& name)
{
    struct stat status {};
    // An empty name is refused before any call; with AT_SYMLINK_NOFOLLOW a link is described as
    // itself.
    if (name.isEmpty() || ::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return identityOf(status);
}

bool FileIdentity::stillMatches(const FileIdentity& now) const
{
    // An invalid stored identity matches nothing, not even another invalid one.
    if (!isValid() || device != now.device || inode != now.inode || kind != now.kind) {
        return false;
    }
    // For folders, links and other kinds the inode and kind are enough; only a regular file also
    // needs equal size and both times.
    return kind != Kind::Regular || (size == now.size && modifiedNs == now.modifiedNs && changedNs == now.changedNs);
}

QByteArray FileIdentity::toText() const
{
    return QByteArray::number(int(kind)) + ':' + QByteArray::number(device) + ':' + QByteArray::number(inode) + ':' +
           QByteArray::number(size) + ':' + QByteArray::number(modifiedNs) + ':' + QByteArray::number(changedNs);
}

std::optional<FileIdentity> FileIdentity::fromText(const QByteArray& text)
{
    const QList<QByteArray> fields = text.split(':');
    if (fields.size() != 6) {
        return std::nullopt;
    }
    bool ok[6] = {};
    FileIdentity identity;
    const int kind = fields.at(0).toInt(&ok[0]);
    identity.device = fields.at(1).toULongLong(&ok[1]);
    identity.inode = fields.at(2).toULongLong(&ok[2]);
    identity.size = fields.at(3).toLongLong(&ok[3]);
    identity.modifiedNs = fields.at(4).toLongLong(&ok[4]);
    identity.changedNs = fields.at(5).toLongLong(&ok[5]);
    for (const bool each : ok) {
        if (!each) {
            return std::nullopt;
        }
    }
    // Zero (None) and any number above Other are refused, so "0:1:2:3:4:5" gives nothing while
    // "1:2049:131074:10:5:6" gives a Regular identity.
    if (kind <= int(Kind::None) || kind > int(Kind::Other)) {
        return std::nullopt;
    }
    identity.kind = Kind(kind);
    return identity;
}
