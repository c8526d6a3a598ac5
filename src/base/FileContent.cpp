/*
 * Reads, searches and writes files by descriptor with POSIX calls. readSome is the one
 * EINTR-retrying read beneath search, readAll and readStream. search streams a regular file
 * through a per-thread buffer; readAll sizes one array from fstat, and readStream grows one chunk
 * at a time up to a limit. writeUserFile looks at what already stands at the name, then uses
 * either replaceEntry (a temporary file renamed in) or writeInto (in place), and both end in
 * writeAll. Failures come back as NotFound/Unreadable, an empty optional with a problem text, or a
 * Result carrying a "cannot write" message.
 */
#include "base/FileContent.h"

#include "base/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// 1 MiB: the block size for search and the growth step for readStream.
constexpr qsizetype chunkSize = qsizetype(1) << 20;

// Retries only reads interrupted by a signal; any other error returns -1 with errno still set for
// the caller.
qsizetype readSome(int fd, char* into, qsizetype size)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, static_cast<size_t>(size));
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

// Rounds down to whole MiB, e.g. 256 << 20 gives "256 MB" and 1.5 MiB gives "1 MB".
QString megabytes(qint64 bytes)
{
    return QString::number(bytes >> 20) + QStringLiteral(" MB");
}

} // namespace

bool FileContent::isRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EIO;
}

bool FileContent::contains(const QString& path, QByteArrayView needle)
{
    return search(path, needle) == Match::Found;
}

FileContent::Match FileContent::search(const QString& path, QByteArrayView needle, const CancellationToken* cancel)
{
    if (needle.isEmpty()) {
        return Match::NotFound;
    }
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.isOpen()) {
        // A missing file (ENOENT) is NotFound; only EACCES, EPERM and EIO become Unreadable.
        return isRefusal(errno) ? Match::Unreadable : Match::NotFound;
    }
    return search(file.get(), needle, cancel);
}

FileContent::Match FileContent::search(int fd, QByteArrayView needle, const CancellationToken* cancel)
{
    struct stat status {};
    // An empty or zero-length file is NotFound without any read, so the overlap below (needle size
    // - 1) never underflows.
    if (needle.isEmpty() || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        return Match::NotFound;
    }
    // A bounded block and the needle's length less one byte carried over from the block before,
    // so a needle across two blocks is found and memory stays flat for any file size.
    const auto size = static_cast<std::size_t>(status.st_size);
    const std::size_t overlap = static_cast<std::size_t>(needle.size()) - 1;
    // Example: a 10-byte needle in a 3 MiB file gives overlap 9 and readSize 1 MiB, so the buffer
    // holds 1 MiB + 9. A 100-byte file gives readSize 100.
    const std::size_t readSize = std::min(std::max<std::size_t>(chunkSize, needle.size()), size);
    // One buffer per thread, reused for every file.
    thread_local std::vector<char> buffer;
    // The buffer only grows, so one large needle keeps its memory for the thread's later searches.
    if (buffer.size() < overlap + readSize) {
        buffer.resize(overlap + readSize);
    }
    char* const data = buffer.data();
    const std::boyer_moore_horspool_searcher searcher(needle.cbegin(), needle.cend());
    std::size_t carried = 0;
    std::size_t total = 0;
    while (total < size) {
        if (cancel && cancel->isCancelled()) {
            // A stop is reported as NotFound, the same as a clean miss.
            return Match::NotFound;
        }
        // Never asks for more than the size seen at fstat, so a file that grows while it is read
        // is not followed past that size.
        const qsizetype n = readSome(fd, data + carried, static_cast<qsizetype>(std::min(readSize, size - total)));
        if (n < 0) {
            return Match::Unreadable;
        }
        if (n == 0) {
            break; // truncated while it was read
        }
        total += static_cast<std::size_t>(n);
        const std::size_t filled = carried + static_cast<std::size_t>(n);
        if (std::search(data, data + filled, searcher) != data + filled) {
            return Match::Found;
        }
        // Keeps the last `overlap` bytes (fewer after a short first read) at the front, and the
        // next read lands just after them. Example: with overlap 9 after a 1 MiB block, bytes
        // 1048567 to 1048575 move to data[0..8].
        carried = std::min(filled, overlap);
        std::memmove(data, data + filled - carried, carried);
    }
    return Match::NotFound;
}

std::optional<QByteArray> FileContent::readAll(const QString& path, QString* problem, qint64 limit)
{
    // Every failure below is returned through this, with the path and the reason formatted into
    // `problem` when it is given.
    const auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (problem) {
            *problem = QStringLiteral("cannot read %1: %2").arg(path, why);
        }
        return std::nullopt;
    };
    // Non-blocking, so a pipe put in the file's place cannot hold the caller at the opening.
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.isOpen()) {
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISDIR(status.st_mode)) {
        return fail(QStringLiteral("it is a folder"));
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(QStringLiteral("it is not a regular file"));
    }
    if (status.st_size > limit) {
        return fail(QStringLiteral("it is larger than %1").arg(megabytes(limit)));
    }
    // Sized once from fstat; the loop below never reads beyond it, even if the file grew.
    QByteArray data(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const qsizetype n = readSome(file.get(), data.data() + filled, data.size() - filled);
        if (n < 0) {
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0) {
            break;
        }
        filled += n;
    }
    // A file cut short while it was read is what it was at the end.
    data.truncate(filled);
    return data;
}

std::optional<QByteArray> FileContent::readStream(int fd, const QString& name, QString* problem, qint64 limit)
{
    QByteArray data;
    for (;;) {
        // Asks for at most limit + 1 bytes in total, so one extra byte proves the stream too
        // large. Example: with data already at limit, room is 1; a 1-byte read fails the limit
        // check, while a 0-byte read returns the data.
        const qsizetype room = std::min<qint64>(chunkSize, limit + 1 - data.size());
        const qsizetype at = data.size();
        data.resize(at + room);
        const qsizetype n = readSome(fd, data.data() + at, room);
        if (n < 0) {
            if (problem) {
                *problem = QStringLiteral("cannot read %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
            }
            return std::nullopt;
        }
        // Drops the unread tail of the room grown above; on end of stream (n == 0) this restores
        // the size from before the resize.
        data.truncate(at + n);
        if (n == 0) {
            return data;
        }
        if (data.size() > limit) {
            if (problem) {
                *problem = QStringLiteral("cannot read %1: it is larger than %2").arg(name, megabytes(limit));
            }
            return std::nullopt;
        }
    }
}

bool FileContent::makePrivateFolder(const QString& path)
{
    // The path without its last part: "/a/b" gives "/a", and a bare "b" gives "", so no parent is
    // made.
    const QString parent = path.section(u'/', 0, -2);
    if (!parent.isEmpty() && !QDir().mkpath(parent)) {
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    // An existing entry is accepted here; the checks below decide whether it is usable.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    // O_NOFOLLOW and O_DIRECTORY make the open fail when the entry is a link or not a folder, and
    // the owner check then rejects another account's folder.
    const FileDescriptor folder(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!folder.isOpen() || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid()) {
        return false;
    }
    // Only calls fchmod when the permission bits differ, e.g. an existing 0755 folder of the
    // caller's own is narrowed to 0700.
    return (status.st_mode & 07777) == 0700 || ::fchmod(folder.get(), 0700) == 0;
}

Result FileContent::writeAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Result::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        // Discards the temporary file so the failed write leaves the old file untouched.
        file.cancelWriting();
        return Result::failure(QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
    if (!file.commit()) {
        return Result::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    return Result::success();
}

namespace {

Result cannotWrite(const QString& path, const QString& why)
{
    return Result::failure(QStringLiteral("cannot write %1: %2").arg(path, why));
}

QString errorText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

Result writeAll(int fd, const QString& path, const QByteArray& data)
{
    for (qsizetype written = 0; written < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes would repeat for ever, so it is reported as ENOSPC.
        if (n <= 0) {
            return cannotWrite(path, errorText(n < 0 ? errno : ENOSPC));
        }
        written += n;
    }
    return Result::success();
}

// Into what is already open: a pipe or a device as it is, a regular file from its start.
Result writeInto(int fd, const QString& path, const QByteArray& data)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Only a regular file is emptied first; pipes and devices take the data as a stream, and a
    // failed fstat skips the truncation.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0) {
        return cannotWrite(path, errorText(errno));
    }
    return writeAll(fd, path, data);
}

// A new file under a temporary name in the folder, renamed to `name` when whole: the rename
// replaces the entry there (a link as a link), never what a link points to.
Result replaceEntry(int folder, const QByteArray& name, const QString& path, const QByteArray& data)
{
    QByteArray temporary;
    FileDescriptor file;
    // Up to 16 names made from the pid and the attempt number. O_EXCL moves to the next only when
    // the name is taken; O_NOFOLLOW refuses a link already placed under that name. The first 200
    // bytes of the name bound its length.
    for (int attempt = 0; attempt < 16 && !file.isOpen(); ++attempt) {
        temporary = "." + name.left(200) + ".export-" + QByteArray::number(::getpid()) + "-" +
                    QByteArray::number(attempt);
        file = FileDescriptor(::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                       0644));
        // Any error other than EEXIST ends the attempts, and its errno is reported below.
        if (!file.isOpen() && errno != EEXIST) {
            break;
        }
    }
    if (!file.isOpen()) {
        return cannotWrite(path, errorText(errno));
    }
    Result written = writeAll(file.get(), path, data);
    // The data reaches the disk before the rename makes it visible under the name.
    if (written && ::fsync(file.get()) != 0) {
        written = cannotWrite(path, errorText(errno));
    }
    if (written && ::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
        written = cannotWrite(path, errorText(errno));
    }
    // On any failure the temporary file is removed, and the entry at `name` stays as it was.
    if (!written) {
        ::unlinkat(folder, temporary.constData(), 0);
    }
    return written;
}

} // namespace

Result FileContent::writeUserFile(const QString& path, const QByteArray& data)
{
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    // "out.txt" gives folder "." and name "out.txt", "/x" gives "/" and "x", and "a/b/c" gives
    // "a/b" and "c".
    const QByteArray folderPath = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    const QByteArray name = native.mid(slash + 1);
    // A path ending in '/' leaves an empty name.
    if (name.isEmpty() || name == "." || name == "..") {
        return cannotWrite(path, QStringLiteral("it is not a file name"));
    }
#ifdef O_PATH
    // O_PATH opens the folder only as an anchor for the *at calls, without needing read permission
    // on it.
    const int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    const int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    const FileDescriptor folder(::open(folderPath.constData(), folderFlags));
    struct stat folderStatus {};
    if (!folder.isOpen() || ::fstat(folder.get(), &folderStatus) != 0) {
        return cannotWrite(path, errorText(errno));
    }
    struct stat entry {};
    // Looks at the entry itself, not at what a link points to; ENOENT means a new file is made.
    if (::fstatat(folder.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            return cannotWrite(path, errorText(errno));
        }
        return replaceEntry(folder.get(), name, path, data);
    }
    if (S_ISREG(entry.st_mode)) {
        return replaceEntry(folder.get(), name, path, data);
    }
    if (S_ISLNK(entry.st_mode)) {
        // Followed only as the kernel's protected links are: a link of the caller's own, or of the
        // owner of its folder ("/dev/stdout"); another account's link in a shared folder is not.
        if (entry.st_uid != ::geteuid() && entry.st_uid != folderStatus.st_uid) {
            // The owner test above mirrors the rule of the kernel's protected links.
            return cannotWrite(path, QStringLiteral("it is a link that another account made in a folder it does not "
                                                    "own; it is not followed"));
        }
        // Through it only into a pipe, a device or a regular file of the caller's own, in place.
        const FileDescriptor target(
            ::openat(folder.get(), name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        // O_NONBLOCK makes a pipe without a reader fail at once with ENXIO instead of blocking.
        struct stat status {};
        if (!target.isOpen() || ::fstat(target.get(), &status) != 0) {
            return cannotWrite(path, errno == ENXIO ? QStringLiteral("nothing reads from that pipe") : errorText(errno));
        }
        // A regular target must be the caller's own; any other target must be a character device
        // or a pipe, so folders and sockets are refused.
        if (S_ISREG(status.st_mode) ? status.st_uid != ::geteuid() : !S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode)) {
            return cannotWrite(path, QStringLiteral("it is a link to a file of another account; write to that file "
                                                    "by its own name or choose another"));
        }
        return writeInto(target.get(), path, data);
    }
    // Folders, sockets and block devices end here.
    if (!S_ISCHR(entry.st_mode) && !S_ISFIFO(entry.st_mode)) {
        return cannotWrite(path, QStringLiteral("it is not a regular file"));
    }
    // A device or a pipe is written into, never replaced. A pipe without a reader would block for
    // ever: non-blocking opening says so at once.
    const FileDescriptor target(
        ::openat(folder.get(), name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    // O_NOFOLLOW refuses a link put in the entry's place after fstatat.
    struct stat status {};
    if (!target.isOpen() || ::fstat(target.get(), &status) != 0) {
        return cannotWrite(path, errno == ENXIO ? QStringLiteral("nothing reads from that pipe") : errorText(errno));
    }
    // Device and inode are compared with the fstatat result, so a different file swapped in at the
    // name between the two calls is not written.
    if (status.st_dev != entry.st_dev || status.st_ino != entry.st_ino) {
        return cannotWrite(path, QStringLiteral("it changed while it was opened"));
    }
    return writeInto(target.get(), path, data);
}
