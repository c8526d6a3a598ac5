#include "base/FileContent.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qsizetype chunkSize = qsizetype(1) << 20;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd(fd)
    {}
    ~FileDescriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

qsizetype readSome(int fd, char* into, qsizetype size)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, static_cast<size_t>(size));
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

} // namespace

bool FileContent::contains(const QString& path, QByteArrayView needle)
{
    return search(path, needle) == Match::Found;
}

FileContent::Match FileContent::search(const QString& path, QByteArrayView needle, const CancellationToken* cancel)
{
    if (needle.isEmpty()) {
        return Match::NotFound;
    }
    const QByteArray nativePath = QFile::encodeName(path);
    FileDescriptor file(::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) {
        return errno == EACCES || errno == EPERM || errno == EIO ? Match::Unreadable : Match::NotFound;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < needle.size()) {
        return Match::NotFound;
    }

    const qsizetype overlap = needle.size() - 1;
    const qsizetype readSize = std::min<qsizetype>(std::max(chunkSize, needle.size()), status.st_size);
    thread_local std::vector<char> buffer;
    const auto needed = static_cast<size_t>(overlap + readSize);
    if (buffer.size() < needed) {
        buffer.resize(needed);
    }
    char* const data = buffer.data();
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());

    qsizetype carried = 0;
    qint64 total = 0;
    // The size known at opening bounds the reads, so a whole small file costs one read and a file
    // growing while it is read cannot keep the scan busy.
    while (total < status.st_size) {
        if (cancel && cancel->isCancelled()) {
            return Match::NotFound;
        }
        const qsizetype n = readSome(file.fd, data + carried, readSize);
        if (n < 0) {
            return Match::Unreadable;
        }
        if (n == 0) {
            break;
        }
        total += n;
        const qsizetype filled = carried + n;
        if (filled >= needle.size()) {
            const char* begin = data;
            const char* end = data + filled;
            if (std::search(begin, end, searcher) != end) {
                return Match::Found;
            }
        }
        carried = std::min(filled, overlap);
        std::memmove(data, data + filled - carried, static_cast<size_t>(carried));
    }
    return Match::NotFound;
}

std::optional<QByteArray> FileContent::readAll(const QString& path, QString* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem) {
            *problem = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        }
        return std::nullopt;
    }
    return file.readAll();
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
