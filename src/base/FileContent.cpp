#include "base/FileContent.h"

#include "base/FileDescriptor.h"
#include "base/SignatureSet.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype chunkSize = qsizetype(1) << 20;

qsizetype readSome(int fd, char* into, qsizetype size)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, static_cast<size_t>(size));
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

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
        return isRefusal(errno) ? Match::Unreadable : Match::NotFound;
    }
    return search(file.get(), needle, cancel);
}

FileContent::Match FileContent::search(int fd, QByteArrayView needle, const CancellationToken* cancel)
{
    if (needle.isEmpty()) {
        return Match::NotFound;
    }
    const SignatureSet::Found found = SignatureSet({needle.toByteArray()}).search(fd, cancel);
    if (found.outcome == SignatureSet::Outcome::Unreadable) {
        return Match::Unreadable;
    }
    return found.signatures.empty() ? Match::NotFound : Match::Found;
}

std::optional<QByteArray> FileContent::readAll(const QString& path, QString* problem, qint64 limit)
{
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

Result FileContent::writeAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Result::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Result::failure(QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
    if (!file.commit()) {
        return Result::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    return Result::success();
}

Result FileContent::writeUserFile(const QString& path, const QByteArray& data)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0 || S_ISREG(status.st_mode)) {
        return writeAtomically(path, data);
    }
    if (!S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode)) {
        return Result::failure(QStringLiteral("cannot write %1: it is not a regular file").arg(path));
    }
    // A device or a pipe is written into, never replaced. A pipe without a reader would block for
    // ever: non-blocking opening says so at once.
    const FileDescriptor target(::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!target.isOpen()) {
        return Result::failure(QStringLiteral("cannot write %1: %2").arg(
            path, errno == ENXIO ? QStringLiteral("nothing reads from that pipe")
                                 : QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::fcntl(target.get(), F_SETFL, ::fcntl(target.get(), F_GETFL) & ~O_NONBLOCK);
    for (qsizetype written = 0; written < data.size();) {
        const ssize_t n = ::write(target.get(), data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return Result::failure(
                QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        }
        written += n;
    }
    return Result::success();
}
