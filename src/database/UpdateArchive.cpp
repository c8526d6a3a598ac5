#include "database/UpdateArchive.h"

#include "base/FileContent.h"
#include "base/FileDescriptor.h"
#include "database/ContainerReader.h"
#include "database/DatabaseStore.h"
#include "database/RuleDocumentParser.h"
#include "database/RuleDocumentReceiver.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace UpdateArchive {

const QStringList knownNames{u"malware.db"_s, u"daily.cvd"_s, u"daily.cud"_s, u"bytecode.cvd"_s, u"bytecode.cud"_s,
                             u"hash.check"_s, u"certs.db"_s, u"live.db"_s, u"bundle.db"_s};

QString sizeText(qint64 bytes)
{
    return bytes % (qint64(1) << 30) == 0 ? u"%1 GB"_s.arg(bytes >> 30) : u"%1 MB"_s.arg(bytes >> 20);
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

namespace {

struct ParseCheck : RuleDocumentReceiver {
    bool delivered = false;
    void rulesLoaded(QList<ThreatEntry> /*entries*/) override { delivered = true; }
};

// A zip reader over the archive file, streaming it in bounded blocks.
struct ZipReader {
    ZipReader()
        : reader(archive_read_new())
    {
        archive_read_support_format_zip(reader);
    }
    ~ZipReader() { archive_read_free(reader); }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool open(int fd) { return archive_read_open_fd(reader, fd, 64 * 1024) == ARCHIVE_OK; }
    QString error() const
    {
        const char* text = archive_error_string(reader);
        return text ? QString::fromUtf8(text) : u"unknown error"_s;
    }

    archive* const reader;
};

// Opens the archive file anew (read from its start, never through a link).
FileDescriptor openArchive(const QString& archive, QString* problem)
{
    FileDescriptor file(::open(QFile::encodeName(archive).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isOpen()) {
        *problem = u"the archive could not be opened: "_s + QString::fromLocal8Bit(std::strerror(errno));
    }
    return file;
}

// The archive's members, from its headers: a known database name, a plain file, named once;
// the sizes the headers claim within the limit. Nothing (and why) when it is no zip archive or
// holds anything else.
std::optional<QStringList> membersOf(const QString& archive, qint64 limit, const CancellationToken& cancel,
                                     QString* problem)
{
    const auto fail = [problem](const QString& why) -> std::optional<QStringList> {
        *problem = why;
        return std::nullopt;
    };
    const FileDescriptor file = openArchive(archive, problem);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    ZipReader zip;
    if (!zip.open(file.get())) {
        return fail(u"the archive is not a zip archive"_s);
    }
    QStringList members;
    qint64 claimed = 0;
    for (;;) {
        if (cancel.isCancelled()) {
            return fail(u"the update was cancelled"_s);
        }
        archive_entry* entry = nullptr;
        const int read = archive_read_next_header(zip.reader, &entry);
        if (read == ARCHIVE_EOF) {
            break;
        }
        if (read < ARCHIVE_WARN) {
            return fail(members.isEmpty() ? u"the archive is not a zip archive"_s
                                          : u"the archive could not be unpacked: "_s + zip.error());
        }
        const char* raw = archive_entry_pathname(entry);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!knownNames.contains(name)) {
            return fail(u"the archive holds %1, which is no database"_s.arg(name));
        }
        if (members.contains(name)) {
            return fail(u"the archive holds %1 twice"_s.arg(name));
        }
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry)) {
            return fail(u"the archive's %1 is not a plain file"_s.arg(name));
        }
        members.append(name);
        if (archive_entry_size_is_set(entry)) {
            claimed += std::max<la_int64_t>(archive_entry_size(entry), 0);
        }
        if (archive_read_data_skip(zip.reader) < ARCHIVE_WARN) {
            return fail(u"the archive could not be unpacked: "_s + zip.error());
        }
    }
    if (members.isEmpty()) {
        return fail(u"the archive holds no database"_s);
    }
    // An honest archive too large is refused before anything is written; a forged one is caught
    // while it is written.
    if (claimed > limit) {
        return fail(u"the archive unpacks to more than "_s + sizeText(limit));
    }
    return members;
}

// Writes all of `size` bytes at `data` to `fd`; the error number when that fails, else 0.
int writeAll(int fd, const char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

// Unpacks the database files of `archive` into the fresh folder `folder`, each streamed from the
// archive in blocks and written here, so that what is written is bounded whatever the archive's
// headers claim: a file over the largest database, or a set over 1 GB, stops the unpacking and
// refuses the archive. Nothing but the known names is ever written, and only as new regular
// files. "" when done.
QString unpack(const DatabaseStore& store, const QString& archive, const QString& folder, qint64 limit, const CancellationToken& cancel)
{
    if (const Result cleared = store.removeFromWorkFolder({u"update"_s}); !cleared) {
        return cleared.reason();
    }
    QString problem;
    const FileDescriptor into = store.openOwnFolder(folder, &problem);
    if (!into.isOpen()) {
        return problem;
    }
    const std::optional<QStringList> members = membersOf(archive, limit, cancel, &problem);
    if (!members) {
        return problem;
    }
    // No database is read whole beyond this: a larger file could never pass its check.
    const qint64 fileLimit = std::min(limit, FileContent::defaultReadLimit);
    const FileDescriptor file = openArchive(archive, &problem);
    ZipReader zip;
    if (!file.isOpen() || !zip.open(file.get())) {
        return problem.isEmpty() ? u"the archive is not a zip archive"_s : problem;
    }
    qint64 total = 0;
    archive_entry* entry = nullptr;
    for (int read; (read = archive_read_next_header(zip.reader, &entry)) != ARCHIVE_EOF;) {
        const char* raw = read < ARCHIVE_WARN ? nullptr : archive_entry_pathname(entry);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        // The members were checked above; an archive that reads otherwise now changed meanwhile.
        if (!members->contains(name) || archive_entry_filetype(entry) != AE_IFREG) {
            return u"the archive could not be unpacked: "_s + (read < ARCHIVE_WARN ? zip.error() : u"it changed"_s);
        }
        const FileDescriptor out(::openat(into.get(), QFile::encodeName(name).constData(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.isOpen()) {
            return u"%1 could not be written: %2"_s.arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        }
        qint64 written = 0;
        for (;;) {
            if (cancel.isCancelled()) {
                return u"the update was cancelled"_s;
            }
            const void* block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            const int got = archive_read_data_block(zip.reader, &block, &length, &offset);
            if (got == ARCHIVE_EOF) {
                break;
            }
            if (got < ARCHIVE_WARN) {
                return u"the archive could not be unpacked: "_s + zip.error();
            }
            // Blocks come in order in a zip; a gap (a sparse entry) would be bytes never written.
            if (offset != written) {
                return u"the archive could not be unpacked: %1 is not one stream"_s.arg(name);
            }
            written += qint64(length);
            total += qint64(length);
            if (total > limit) {
                return u"the archive unpacks to more than "_s + sizeText(limit);
            }
            if (written > fileLimit) {
                return u"the archive's %1 unpacks to more than %2"_s.arg(name, sizeText(fileLimit));
            }
            if (const int error = writeAll(out.get(), static_cast<const char*>(block), length); error != 0) {
                return u"%1 could not be written: %2"_s.arg(name, QString::fromLocal8Bit(std::strerror(error)));
            }
        }
    }
    return QString();
}

// What is wrong with the unpacked set in `folder` ("" when nothing).
QString checkUnpacked(const QString& folder, const DatabaseUpdater::Passwords& passwords, const CancellationToken& cancel)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!knownNames.contains(entry.fileName())) {
            return u"the archive holds %1, which is no database"_s.arg(entry.fileName());
        }
        if (entry.isSymLink() || !entry.isFile()) {
            return u"the archive's %1 is not a plain file"_s.arg(entry.fileName());
        }
    }
    for (const QFileInfo& entry : entries) {
        if (cancel.isCancelled()) {
            return u"the update was cancelled"_s;
        }
        QString problem;
        const std::optional<QByteArray> data = FileContent::readAll(entry.filePath(), &problem);
        if (!data) {
            return u"%1 could not be read: %2"_s.arg(entry.fileName(), problem);
        }
        const QString name = entry.fileName();
        if (name == u"hash.check"_s) {
            if (data->size() > versionLimit || !strictUtf8(*data)) {
                return u"the archive's hash.check is not a version"_s;
            }
        } else if (name.endsWith(u".cvd"_s) || name.endsWith(u".cud"_s)) {
            if (!data->startsWith("ClamAV-VDB:")) {
                return u"the archive's %1 is not an engine database"_s.arg(name);
            }
        } else {
            std::optional<RNCryptorError> error;
            const QString password = name == u"malware.db"_s ? passwords.rules : passwords.lists;
            const std::optional<QByteArray> plain = ContainerReader::decrypt(*data, password, &error);
            if (!plain) {
                return u"the archive's %1 does not decrypt"_s.arg(name);
            }
            if (name == u"malware.db"_s) {
                ParseCheck check;
                RuleDocumentParser loader;
                loader.delegate = &check;
                loader.load(*plain);
                if (!check.delivered) {
                    return u"the archive's malware.db is not a rule document: %1"_s.arg(loader.errorString());
                }
            }
        }
    }
    return QString();
}

} // namespace UpdateArchive
