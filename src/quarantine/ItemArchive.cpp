/*
 * Packs one file-system item (a file, a folder tree or a link) into a pax tar stream handed to a
 * caller's sink, and unpacks such a stream back under a parent folder. Packer walks the item depth
 * first with calls relative to open folders and never follows links; it stores the item under the
 * fixed name "item", refuses nested mounts, content over the limit and special files, and records
 * the size, the item's owner and mode and, for a file, its SHA-256. Unpacker checks that every
 * entry lies under "item", recreates each under the new name with exclusive creation, and sets
 * folder owners, modes and times only after all their contents, deepest first. Both keep only the
 * first failure message.
 */
#include "quarantine/ItemArchive.h"

#include "base/FileDescriptor.h"
#include "base/PathText.h"
#include "platform/KernelPaths.h"
#include "platform/ScannedTree.h"

#include <QCryptographicHash>
#include <QList>

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The item's own name inside the archive: it comes back under whatever name unpacking gives it.
constexpr char topName[] = "item";
// Reads from packed files go through one buffer of this many bytes (1 MiB).
constexpr qsizetype blockSize = 1 << 20;
// Deeper folders than this are refused rather than followed down.
constexpr int maximumDepth = 1024;

// unique_ptr deleters, so the libarchive objects are freed on every return path.
struct ArchiveFree {
    void operator()(archive* a) const { archive_free(a); }
};
using ArchivePointer = std::unique_ptr<archive, ArchiveFree>;
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using EntryPointer = std::unique_ptr<archive_entry, EntryFree>;

// Where libarchive writes: the sink, until the archive failed (what a failed archive still
// flushes as it is freed goes nowhere).
struct SinkWriter {
    ItemArchive::Sink sink;
    // Cleared after a failed pack; from then on writes are reported as done and their bytes
    // dropped.
    bool open = true;
};

// libarchive's write callback: returning -1 with an error set makes the libarchive call that was
// writing fail, which Packer then reports.
la_ssize_t writeTo(archive* writer, void* client, const void* buffer, size_t length)
{
    auto& to = *static_cast<SinkWriter*>(client);
    if (to.open && !to.sink(QByteArrayView(static_cast<const char*>(buffer), static_cast<qsizetype>(length)))) {
        archive_set_error(writer, EIO, "the quarantined copy cannot be written");
        return -1;
    }
    return static_cast<la_ssize_t>(length);
}

// What libarchive reads: the next piece of the source, kept until the next call.
struct SourceReader {
    // Held by reference, so the source must outlive the reading.
    const ItemArchive::Source& source;
    QByteArray piece;
};

// libarchive's read callback: each call pulls the next piece, and an empty piece returns 0, which
// libarchive takes as the end of the input. The piece is kept in from.piece because libarchive
// reads the buffer after the callback returns, until the next call.
la_ssize_t readFrom(archive* reader, void* client, const void** buffer)
{
    auto& from = *static_cast<SourceReader*>(client);
    std::optional<QByteArray> next = from.source();
    if (!next) {
        archive_set_error(reader, EIO, "the kept item is damaged");
        return -1;
    }
    from.piece = std::move(*next);
    *buffer = from.piece.constData();
    return static_cast<la_ssize_t>(from.piece.size());
}

QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// The names in an open folder, "." and ".." left out.
std::optional<QList<QByteArray>> namesIn(int folder, int* error)
{
    // "." is opened anew rather than passing `folder` to fdopendir, because fdopendir takes over
    // the descriptor it is given and closedir closes it.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!stream) {
        *error = errno;
        if (listed >= 0) {
            ::close(listed);
        }
        return std::nullopt;
    }
    QList<QByteArray> names;
    // errno is reset so that, once readdir returns null, a nonzero errno tells a failed read from
    // the end of the folder.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(name);
        }
    }
    *error = errno;
    ::closedir(stream);
    if (*error != 0) {
        return std::nullopt;
    }
    return names;
}

// Writes the entries of one item, depth first, each folder before what it holds.
class Packer {
public:
    // limit is the total of regular-file bytes the archive may hold; cancel may be null.
    Packer(archive* writer, qint64 limit, const CancellationToken* cancel)
        : writer(writer)
        , limit(limit)
        , cancel(cancel)
    {}

    // name is relative to parent; path is the entry's name in the archive, starting with "item".
    // Returns false with problem set, and the caller stops at the first false.
    bool pack(int parent, const QByteArray& name, const QByteArray& path, int depth)
    {
        if (cancel && cancel->isCancelled()) {
            return fail(u"the quarantine was stopped"_s);
        }
        if (depth > maximumDepth) {
            return fail(u"%1 nests deeper than %2 folders"_s.arg(shown(path)).arg(maximumDepth));
        }
        struct stat status {};
        if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail(u"%1 cannot be read: %2"_s.arg(shown(path), errnoText(errno)));
        }
        // The item's owner and mode come from its top entry only.
        if (depth == 0) {
            owner = status.st_uid;
            mode = status.st_mode;
        }
        // fstatat with AT_SYMLINK_NOFOLLOW describes a link itself, so links are recorded, never
        // followed.
        if (S_ISLNK(status.st_mode)) {
            return packLink(parent, name, path, status);
        }
        if (S_ISREG(status.st_mode)) {
            return packFile(parent, name, path, status, depth == 0);
        }
        if (S_ISDIR(status.st_mode)) {
            return packFolder(parent, name, path, status, depth);
        }
        return fail(u"%1 is neither a file, a folder nor a link"_s.arg(shown(path)));
    }

    QString problem;
    qint64 size = 0;
    // Set only when the item itself is a regular file; stays empty for a folder or a link.
    QByteArray contentSha256;
    uid_t owner = 0;
    mode_t mode = 0;

private:
    // The top folder's mount, against which every folder below it is compared.
    KernelPaths::MountIdentity itemMount;
    bool fail(const QString& why)
    {
        // Only the first failure is kept, so messages from unwinding do not hide the cause.
        if (problem.isEmpty()) {
            problem = why;
        }
        return false;
    }

    // The item's own name where the archive says "item": messages name what the user knows.
    QString shown(const QByteArray& path) const
    {
        // For itemName "photos" and path "item/a/b", the first sizeof topName - 1 = 4 bytes are
        // replaced, giving "photos/a/b".
        const QByteArray named =
            path.startsWith(topName) ? QByteArray(itemName + path.mid(qsizetype(sizeof topName) - 1)) : path;
        return PathText::forText(PathText::fromNative(named));
    }

public:
    QByteArray itemName = topName;

private:

    bool writeHeader(const QByteArray& path, const struct stat& status, const QByteArray& linkTarget)
    {
        const EntryPointer entry(archive_entry_new());
        archive_entry_copy_pathname(entry.get(), path.constData());
        // The type bits from st_mode, and permission bits 07777 that include setuid, setgid and
        // sticky.
        archive_entry_set_filetype(entry.get(), status.st_mode & S_IFMT);
        archive_entry_set_perm(entry.get(), status.st_mode & 07777);
        archive_entry_set_uid(entry.get(), status.st_uid);
        archive_entry_set_gid(entry.get(), status.st_gid);
        archive_entry_set_mtime(entry.get(), status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
        // Only regular files carry data; folders and links are written with size 0.
        archive_entry_set_size(entry.get(), S_ISREG(status.st_mode) ? status.st_size : 0);
        if (S_ISLNK(status.st_mode)) {
            archive_entry_copy_symlink(entry.get(), linkTarget.constData());
        }
        // A name that is not UTF-8 gives a warning: it is kept as its bytes.
        if (archive_write_header(writer, entry.get()) < ARCHIVE_WARN) {
            return fail(u"%1 cannot be packed: %2"_s.arg(shown(path), QString::fromUtf8(archive_error_string(writer))));
        }
        return true;
    }

    bool packLink(int parent, const QByteArray& name, const QByteArray& path, const struct stat& status)
    {
        // The buffer is one byte larger than lstat's size: for st_size 10 it holds 11, and a read
        // of 11 bytes means the target grew since, reported with EAGAIN.
        QByteArray target(static_cast<qsizetype>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(parent, name.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length < 0 || length >= target.size()) {
            return fail(u"%1 cannot be read: %2"_s.arg(shown(path), errnoText(length < 0 ? errno : EAGAIN)));
        }
        target.truncate(length);
        return writeHeader(path, status, target);
    }

    bool packFile(int parent, const QByteArray& name, const QByteArray& path, const struct stat& status, bool top)
    {
        // Written as a subtraction so the sum never overflows; size is what was packed so far,
        // e.g. with a 100 MB limit and 60 MB packed, a 50 MB file is refused.
        if (status.st_size > limit - size) {
            // limit >> 20 shows the limit in MB.
            return fail(u"%1 is larger than the quarantine takes (%2 MB); only deleting it permanently removes it"_s
                            .arg(shown(path))
                            .arg(limit >> 20));
        }
        // Opened before the header, so a file that cannot be read fails before any entry for it
        // enters the archive.
        const FileDescriptor file(::openat(parent, name.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (!file.isOpen()) {
            return fail(u"%1 cannot be read: %2"_s.arg(shown(path), errnoText(errno)));
        }
        if (!writeHeader(path, status, QByteArray())) {
            return false;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray block(blockSize, Qt::Uninitialized);
        // Exactly st_size bytes are copied, as the header promised; ending early is reported as a
        // change, and the extra read after the loop catches a file that grew.
        qint64 left = status.st_size;
        while (left > 0) {
            if (cancel && cancel->isCancelled()) {
                return fail(u"the quarantine was stopped"_s);
            }
            const ssize_t got = ::read(file.get(), block.data(), static_cast<size_t>(qMin<qint64>(left, blockSize)));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return fail(got < 0 ? u"%1 cannot be read: %2"_s.arg(shown(path), errnoText(errno))
                                    : u"%1 changed while it was read"_s.arg(shown(path)));
            }
            const QByteArrayView read(block.constData(), got);
            // A short write into the archive counts as a failure.
            if (archive_write_data(writer, read.data(), static_cast<size_t>(read.size())) != got) {
                return fail(u"%1 cannot be packed: %2"_s.arg(shown(path), QString::fromUtf8(archive_error_string(writer))));
            }
            // Only the top item's bytes are hashed; files inside a folder are not.
            if (top) {
                hash.addData(read);
            }
            left -= got;
        }
        char more = 0;
        if (::read(file.get(), &more, 1) > 0) {
            return fail(u"%1 changed while it was read"_s.arg(shown(path)));
        }
        // size counts regular-file bytes only, against limit.
        size += status.st_size;
        if (top) {
            contentSha256 = hash.result().toHex();
        }
        return true;
    }

    bool packFolder(int parent, const QByteArray& name, const QByteArray& path, const struct stat& status, int depth)
    {
        // O_NOFOLLOW makes a folder that was replaced by a link after fstatat fail to open.
        const FileDescriptor folder(
            ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isOpen()) {
            return fail(u"%1 cannot be read: %2"_s.arg(shown(path), errnoText(errno)));
        }
        // Removal leaves whatever is mounted inside an item, so such an item could never be kept
        // and restored whole: it is not taken.
        const std::optional<KernelPaths::MountIdentity> mount = KernelPaths::mountOf(folder.get());
        if (!mount) {
            return fail(u"%1 cannot be read: its mount cannot be told"_s.arg(shown(path)));
        }
        // The top folder sets the item's mount; any deeper folder that is a mount root or on
        // another mount fails the pack.
        if (depth == 0) {
            itemMount = *mount;
        } else if (mount->isMountRoot || !KernelPaths::sameMount(*mount, itemMount)) {
            return fail(u"%1 holds a mounted file system; only deleting it permanently removes it"_s.arg(shown(path)));
        }
        int error = 0;
        // Listed before its header, so a folder that cannot be listed fails before its entry is
        // written.
        const std::optional<QList<QByteArray>> names = namesIn(folder.get(), &error);
        if (!names) {
            return fail(u"%1 cannot be listed: %2"_s.arg(shown(path), errnoText(error)));
        }
        if (!writeHeader(path, status, QByteArray())) {
            return false;
        }
        for (const QByteArray& entry : *names) {
            if (!pack(folder.get(), entry, path + '/' + entry, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // Owned by ItemArchive::pack; Packer only writes through it.
    archive* writer;
    qint64 limit;
    const CancellationToken* cancel;
};

// A folder written by the unpacking, whose mode and time are set once everything inside it is.
struct WrittenFolder {
    // The path below the parent, with the restored name as the first component.
    QList<QByteArray> components;
    // The recorded permission bits, applied only at the end.
    mode_t mode;
    timespec modified;
    uid_t owner;
    gid_t group;
};

class Unpacker {
public:
    // parent is a descriptor the caller keeps; name is what the item is restored as under it.
    Unpacker(archive* reader, int parent, QByteArray name)
        : reader(reader)
        , parent(parent)
        , name(std::move(name))
    {}

    bool unpack()
    {
        archive_entry* entry = nullptr;
        for (;;) {
            // A warning is accepted; anything below ARCHIVE_WARN fails the unpack.
            const int read = archive_read_next_header(reader, &entry);
            if (read == ARCHIVE_EOF) {
                break;
            }
            if (read < ARCHIVE_WARN) {
                return fail(u"the kept item is damaged: "_s + QString::fromUtf8(archive_error_string(reader)));
            }
            if (!writeEntry(entry)) {
                return false;
            }
        }
        // A stream with no entries fails rather than restoring nothing.
        if (!topSeen) {
            return fail(u"the kept item is empty"_s);
        }
        // Deepest first, so that setting a folder's time is the last change inside its parent.
        for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
            const FileDescriptor open = openFolder(folder->components, O_RDONLY);
            const timespec times[2] = {folder->modified, folder->modified};
            if (!open.isOpen() || !giveBack(open.get(), folder->owner, folder->group, folder->mode) ||
                ::futimens(open.get(), times) != 0) {
                return fail(u"a restored folder's mode or time cannot be set: "_s + errnoText(errno));
            }
        }
        return true;
    }

    QString problem;
    // Entries whose setuid, setgid or sticky bit was left off: their owner could not be given back.
    int stripped = 0;
    // The item's own entry was read, and created under the parent.
    bool topSeen = false;
    bool topCreated = false;

private:
    bool fail(const QString& why)
    {
        if (problem.isEmpty()) {
            problem = why;
        }
        return false;
    }

    // Gives the entry open at `fd` its recorded owner and group (only root can) and then its mode;
    // a setuid, setgid or sticky bit is only kept where the owner and group are the recorded ones,
    // so that a restore never makes another account's program run as the restoring one.
    bool giveBack(int fd, uid_t owner, gid_t group, mode_t perm)
    {
        if (::geteuid() == 0 && ::fchown(fd, owner, group) != 0) {
            // Best effort, as for every owner given back: the item is restored all the same.
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            return false;
        }
        // For example, 04755 recorded for uid 1000 but restored by a non-root account keeps the
        // restorer as owner, so 0755 is set and stripped grows by one.
        if ((perm & 07000) != 0 && (status.st_uid != owner || status.st_gid != group)) {
            perm &= ~mode_t(07000);
            ++stripped;
        }
        return ::fchmod(fd, perm) == 0;
    }

    // The folder `components` leads to below the parent, opened without following anything.
    FileDescriptor openFolder(const QList<QByteArray>& components, int flags) const
    {
        // Every component but the last is opened with referenceOnly and O_NOFOLLOW, and the last
        // with `flags`. No components reopens the parent itself; a failed open ends the loop and
        // returns the closed descriptor with errno from that openat.
        FileDescriptor current(::openat(parent, ".", KernelPaths::referenceOnly | O_DIRECTORY | O_CLOEXEC));
        for (qsizetype i = 0; i < components.size() && current.isOpen(); ++i) {
            const bool last = i == components.size() - 1;
            current = FileDescriptor(::openat(current.get(), components.at(i).constData(),
                                              (last ? flags : KernelPaths::referenceOnly) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        return current;
    }

    bool writeEntry(archive_entry* entry)
    {
        // A null name becomes "", which the checks below then refuse.
        QByteArray path(archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
        // A folder's name may end in a slash.
        if (path.endsWith('/') && archive_entry_filetype(entry) == AE_IFDIR) {
            path.chop(1);
        }
        QList<QByteArray> components = path.split('/');
        // The first entry must be exactly "item" (one component while topSeen is false), and every
        // later one must lie below it; a second "item", or "item/x" before "item", is damage.
        if (components.isEmpty() || components.first() != topName || (components.size() == 1) == topSeen) {
            return fail(u"the kept item is damaged: an entry lies outside it"_s);
        }
        for (const QByteArray& component : components) {
            // Empty, "." and ".." components are refused, so names such as "item//x" or
            // "item/../x" cannot reach outside the item.
            if (component.isEmpty() || component == "." || component == "..") {
                return fail(u"the kept item is damaged: an entry lies outside it"_s);
            }
        }
        components.first() = name;
        const QByteArray leaf = components.takeLast();
        // The entry's folders must already have been restored, as the packer writes each folder
        // before its contents; a missing one fails.
        const FileDescriptor folder = openFolder(components, KernelPaths::referenceOnly);
        if (!folder.isOpen()) {
            return fail(u"a restored folder cannot be opened: "_s + errnoText(errno));
        }
        topSeen = true;
        return writeAt(folder.get(), leaf, entry, components);
    }

    bool writeAt(int folder, const QByteArray& leaf, archive_entry* entry, QList<QByteArray> components)
    {
        const mode_t perm = archive_entry_perm(entry);
        timespec modified{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
        const timespec times[2] = {modified, modified};
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            // Created 0700 and left so until unpack's last loop; EEXIST is reported as "something
            // is already there".
            if (::mkdirat(folder, leaf.constData(), 0700) != 0) {
                return fail(existsOr(u"a folder cannot be restored: "_s));
            }
            // topCreated marks that the item itself now exists under the parent, so a failed
            // unpack knows it has something to remove.
            topCreated = topCreated || components.isEmpty();
            components.append(leaf);
            // A negative recorded owner or group becomes 0.
            folders.push_back(WrittenFolder{components, perm, modified, archive_entry_uid(entry) >= 0 ? uid_t(archive_entry_uid(entry)) : 0,
                                            archive_entry_gid(entry) >= 0 ? gid_t(archive_entry_gid(entry)) : 0});
            return true;
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            if (!target || ::symlinkat(target, folder, leaf.constData()) != 0) {
                return fail(existsOr(u"a link cannot be restored: "_s));
            }
            topCreated = topCreated || components.isEmpty();
            // A link gets its recorded owner only when running as root, and its time is set on the
            // link itself.
            if (::geteuid() == 0 && ::fchownat(folder, leaf.constData(), uid_t(archive_entry_uid(entry)),
                                               gid_t(archive_entry_gid(entry)), AT_SYMLINK_NOFOLLOW) != 0) {
                // Best effort: an entry root could not give back stays root's.
            }
            ::utimensat(folder, leaf.constData(), times, AT_SYMLINK_NOFOLLOW);
            return true;
        }
        case AE_IFREG:
            return writeFile(folder, leaf, perm, times, components.isEmpty(), uid_t(archive_entry_uid(entry)),
                             gid_t(archive_entry_gid(entry)));
        default:
            return fail(u"the kept item is damaged: an entry of an unknown kind"_s);
        }
    }

    QString existsOr(const QString& what) const
    {
        // Reads errno, so it must be called straight after the failing call.
        return errno == EEXIST ? u"something is already there"_s : what + errnoText(errno);
    }

    bool writeFile(int folder, const QByteArray& leaf, mode_t perm, const timespec* times, bool top, uid_t owner,
                   gid_t group)
    {
        // O_EXCL and O_NOFOLLOW: nothing already there is overwritten or written through a link;
        // created 0600 until giveBack.
        const FileDescriptor file(
            ::openat(folder, leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen()) {
            return fail(existsOr(u"a file cannot be restored: "_s));
        }
        topCreated = topCreated || top;
        const void* buffer = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        for (;;) {
            // Each block carries its own offset, so it is written with pwrite at that offset.
            const int read = archive_read_data_block(reader, &buffer, &length, &offset);
            if (read == ARCHIVE_EOF) {
                break;
            }
            if (read < ARCHIVE_WARN) {
                return fail(u"the kept item is damaged: "_s + QString::fromUtf8(archive_error_string(reader)));
            }
            const char* bytes = static_cast<const char*>(buffer);
            size_t done = 0;
            // Partial writes are retried until the block is done; a write of 0 or an error fails.
            while (done < length) {
                const ssize_t wrote = ::pwrite(file.get(), bytes + done, length - done, offset + static_cast<off_t>(done));
                if (wrote < 0 && errno == EINTR) {
                    continue;
                }
                if (wrote <= 0) {
                    return fail(u"a file cannot be restored: "_s + errnoText(errno));
                }
                done += static_cast<size_t>(wrote);
            }
        }
        // Owner and mode come after the content, and fsync puts the content on disk before the
        // file counts as restored.
        if (!giveBack(file.get(), owner, group, perm) || ::futimens(file.get(), times) != 0 || ::fsync(file.get()) != 0) {
            return fail(u"a file cannot be restored: "_s + errnoText(errno));
        }
        return true;
    }

    archive* reader;
    int parent;
    QByteArray name;
    std::vector<WrittenFolder> folders;
};

} // namespace

// On failure gives nothing, with problem set.
std::optional<ItemArchive::Packed> ItemArchive::pack(int parent, const QByteArray& name, qint64 limit, const Sink& sink,
                                                     QString* problem, const CancellationToken* cancel)
{
    Packed packed;
    // Outlives the writer, which may still flush into it as it is freed.
    SinkWriter target{sink};
    const ArchivePointer writer(archive_write_new());
    // pax tar, with bytes_in_last_block 1 so the output ends after its last record, unpadded.
    archive_write_set_format_pax(writer.get());
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    // No open or close callbacks: all output goes through writeTo.
    if (archive_write_open2(writer.get(), &target, nullptr, writeTo, nullptr, nullptr) != ARCHIVE_OK) {
        *problem = QString::fromUtf8(archive_error_string(writer.get()));
        return std::nullopt;
    }
    Packer packer(writer.get(), limit, cancel);
    packer.itemName = name;
    // The top entry is named "item" in the archive; itemName makes messages use the real name.
    if (!packer.pack(parent, name, QByteArray(topName), 0)) {
        *problem = packer.problem;
        // A failed archive is not finished off: nothing more goes to the sink.
        target.open = false;
        return std::nullopt;
    }
    // Closing writes the archive's end through the sink, so a sink that refuses now still fails
    // the pack.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        *problem = QString::fromUtf8(archive_error_string(writer.get()));
        return std::nullopt;
    }
    // The results are copied only after a successful close.
    packed.size = packer.size;
    packed.contentSha256 = packer.contentSha256;
    packed.owner = packer.owner;
    packed.mode = packer.mode;
    return packed;
}

// stripped may be null; it is only set on success.
bool ItemArchive::unpack(const Source& source, int parent, const QByteArray& name, QString* problem, int* stripped)
{
    const ArchivePointer reader(archive_read_new());
    // Only tar formats are read, and pax is one of them.
    archive_read_support_format_tar(reader.get());
    SourceReader from{source, QByteArray()};
    if (archive_read_open(reader.get(), &from, nullptr, readFrom, nullptr) != ARCHIVE_OK) {
        *problem = u"the kept item is damaged: "_s + QString::fromUtf8(archive_error_string(reader.get()));
        return false;
    }
    Unpacker unpacker(reader.get(), parent, name);
    if (unpacker.unpack()) {
        if (stripped) {
            *stripped = unpacker.stripped;
        }
        return true;
    }
    *problem = unpacker.problem;
    // Removal only follows if the item itself was created, so anything that already stood under
    // that name is left alone.
    if (unpacker.topCreated) {
        // Half an item is no restore: what was written goes again.
        (void)ScannedTree::removeEntry(parent, name, PathText::fromNative(name));
    }
    return false;
}
