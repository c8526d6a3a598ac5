/*
 * Keeps the allow-list in the application database: each row ties a system path under a root to a
 * threat name and a content fingerprint, and an empty threat name covers any threat. add
 * fingerprints the item and writes the row; remove and removePath delete rows, and entries reads
 * all rows in id order. matcher builds an AllowMatcher for one root. A detection is allowed only
 * when its path is listed, the threat fits and the item's present fingerprint equals the stored
 * one. The fingerprint is the SHA-256 of a regular file's bytes, "tree:" plus a hash over a
 * folder's entries, or "" for other kinds.
 */
#include "appdata/AllowList.h"

#include "base/FileDescriptor.h"
#include "base/PathText.h"
#include "platform/KernelPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The order of these columns must match the indices entryOf reads, from 0 for id to 5 for added.
constexpr auto columns = "id, path, root, threat, sha256, added";

AllowEntry entryOf(const QSqlQuery& row)
{
    AllowEntry entry;
    entry.id = row.value(0).toLongLong();
    entry.path = row.value(1).toString();
    entry.root = row.value(2).toString();
    entry.threat = row.value(3).toString();
    entry.sha256 = row.value(4).toString();
    entry.added = QDateTime::fromString(row.value(5).toString(), Qt::ISODateWithMs);
    return entry;
}

} // namespace

AllowMatcher::AllowMatcher(const QList<AllowEntry>& entries, const QString& root)
{
    for (const AllowEntry& entry : entries) {
        // Entries of other roots are left out, so a matcher answers only for the root it was built
        // for.
        if (entry.root == root) {
            byPath.insert(entry.path, entry);
        }
    }
}

bool AllowMatcher::allows(const ScannedTree& tree, const QString& path, const QString& threat) const
{
    // An empty list answers at once, without normalising the path or touching the file.
    if (byPath.isEmpty()) {
        return false;
    }
    const QString clean = tree.normalised(path);
    if (clean.isEmpty()) {
        return false;
    }
    const QString name = threat.trimmed();
    // This optional is nested: the outer layer says whether hashing was tried, the inner one
    // whether it gave a fingerprint. An unreadable item is therefore not hashed again for the next
    // entry.
    std::optional<std::optional<QString>> content;
    // Entries are looked up by the system path of the normalised path, the same form add stores.
    for (const AllowEntry& entry : byPath.values(tree.systemPath(clean))) {
        // An entry with an empty threat fits any threat; otherwise the trimmed names must be
        // equal, since add also stores the name trimmed.
        if (!entry.threat.isEmpty() && entry.threat != name) {
            continue;
        }
        // Hashed at most once a detection, and only for a path that is on the list.
        if (!content) {
            content = AllowList::contentSha256(tree, clean);
        }
        if (*content && **content == entry.sha256) {
            return true;
        }
    }
    return false;
}

AllowList::AllowList(const QString& dataFolder)
    : databaseFile(ApplicationDatabase::fileIn(dataFolder))
{}

AllowList::~AllowList() = default;

bool AllowList::open(QString* problem)
{
    return ApplicationDatabase::openOnce(database, databaseFile, u"the allow-list"_s, problem);
}

std::optional<QString> AllowList::contentSha256(const ScannedTree& tree, const QString& path)
{
    const ScannedTree::Status status = tree.status(path);
    // A missing item has no fingerprint. An item that exists but is neither a regular file nor a
    // folder gets the empty fingerprint.
    if (!status.exists) {
        return std::nullopt;
    }
    if (!status.isRegular && !status.isDirectory) {
        return u""_s;
    }
    // A folder is opened only as a reference to list it, and a file read-only and non-blocking.
    // O_NOFOLLOW makes the open fail if the last part has become a link.
    const FileDescriptor file = tree.open(path, (status.isDirectory ? KernelPaths::referenceOnly | O_DIRECTORY : O_RDONLY | O_NONBLOCK) | O_NOFOLLOW);
    return file.isOpen() ? sha256Of(file.get()) : std::nullopt;
}

namespace {

// Adds every entry below the open folder `folder` to `hash`, never following a link: its name,
// kind, inode, size and the times of its last change of content and of status (a link: its
// target). False when a part cannot be read or the tree is too deep or too large to tell.
bool hashTree(int folder, const QByteArray& prefix, int depth, qint64* budget, QCryptographicHash* hash)
{
    // Recursion stops more than 64 levels below the starting folder, and the whole tree then
    // counts as unreadable.
    if (depth > 64) {
        return false;
    }
    // A fresh descriptor is used for ".", because fdopendir takes it over and closedir closes it.
    // This leaves folder open for the fstatat and openat calls below.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0) {
            ::close(listed);
        }
        return false;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(name);
        }
    }
    ::closedir(listing);
    // Names are sorted, so the hash depends on the tree and not on the order readdir returns the
    // entries.
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : std::as_const(names)) {
        // The budget is shared across all levels and counts folders, files and links alike. With
        // 200000, the 200001st entry makes the tree unreadable.
        if (--*budget < 0) {
            return false;
        }
        struct stat status {};
        if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        const QByteArray path = prefix + '/' + name;
        // The NUL keeps the name apart from the fields, since no name can hold one. File contents
        // are not read, so a change shows only through the mode, inode, size or times.
        hash->addData(QByteArray(path + '\0' + QByteArray::number(uint(status.st_mode)) + ':' + QByteArray::number(quint64(status.st_ino)) +
                      ':' + QByteArray::number(qint64(status.st_size)) + ':' +
                      QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.' + QByteArray::number(status.st_mtim.tv_nsec) +
                      ':' + QByteArray::number(qint64(status.st_ctim.tv_sec)) + '.' +
                      QByteArray::number(status.st_ctim.tv_nsec) + '\n'));
        if (S_ISLNK(status.st_mode)) {
            QByteArray target(4096, '\0');
            const ssize_t length = ::readlinkat(folder, name.constData(), target.data(), size_t(target.size()));
            hash->addData(QByteArray(target.left(length > 0 ? length : 0) + '\n'));
        } else if (S_ISDIR(status.st_mode)) {
            const int inner = ::openat(folder, name.constData(), KernelPaths::referenceOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A subfolder that cannot be opened or fully hashed fails the whole tree.
            const bool whole = inner >= 0 && hashTree(inner, path, depth + 1, budget, hash);
            if (inner >= 0) {
                ::close(inner);
            }
            if (!whole) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::optional<QString> AllowList::sha256Of(int fd)
{
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        return std::nullopt;
    }
    if (S_ISDIR(opened.st_mode)) {
        // A folder is allowed as it is: what is added to it or changed in it later is no longer
        // covered (a tree too large to tell is allowed by nothing).
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 budget = 200000;
        if (!hashTree(fd, QByteArray("."), 0, &budget, &hash)) {
            return std::nullopt;
        }
        // The "tree:" prefix marks a folder's fingerprint, so it can never equal a file's plain
        // hex digest.
        return u"tree:"_s + QString::fromLatin1(hash.result().toHex());
    }
    if (!S_ISREG(opened.st_mode)) {
        // Any other kind gets "", the fingerprint stored for items that are neither files nor
        // folders.
        return u""_s;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads in blocks of 1 MiB and retries a read that a signal interrupted; any other read error
    // leaves no fingerprint.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), static_cast<size_t>(block.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        hash.addData(QByteArrayView(block.constData(), n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<AllowEntry> AllowList::add(const ScannedTree& tree, const QString& path, const QString& threat,
                                         QString* problem, const std::optional<FileIdentity>& scanned)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    const QString clean = tree.normalised(path);
    // The root itself is refused, as is a path that does not normalise into the tree.
    if (clean.isEmpty() || clean == tree.root()) {
        *problem = u"%1 is not an item inside the scanned system"_s.arg(PathText::forText(path));
        return std::nullopt;
    }
    std::optional<QString> sha256;
    // With the identity recorded at scan time, the entry is held through its parent folder. It is
    // compared twice, once as an entry and again after opening, so an item swapped between the
    // check and the read is caught.
    if (scanned) {
        // Only the item the scan found, reached without following a link, is allowed; its content
        // is read from the very entry that was checked.
        const ScannedTree::Held held = tree.hold(clean);
        const std::optional<FileIdentity> now =
            held.isHeld() ? FileIdentity::ofEntry(held.folder.get(), held.name) : std::nullopt;
        // ELOOP from hold means the last part is a link, which counts as a change. A hold that
        // fails in any other way leaves now empty and ends below as "cannot be read".
        if (held.error == ELOOP || (now && !scanned->stillMatches(*now))) {
            *problem = u"%1 changed since the scan; scan again before allowing it"_s.arg(PathText::forText(clean));
            return std::nullopt;
        }
        const bool folder = now && now->kind == FileIdentity::Kind::Directory;
        if (now && now->kind != FileIdentity::Kind::Regular && !folder) {
            sha256 = u""_s;
        } else if (now) {
            const FileDescriptor file(::openat(held.folder.get(), held.name.constData(),
                                               (folder ? KernelPaths::referenceOnly | O_DIRECTORY : O_RDONLY | O_NONBLOCK) | O_NOFOLLOW |
                                                   O_CLOEXEC));
            const std::optional<FileIdentity> opened = file.isOpen() ? FileIdentity::of(file.get()) : std::nullopt;
            if (opened && !scanned->stillMatches(*opened)) {
                *problem = u"%1 changed since the scan; scan again before allowing it"_s.arg(PathText::forText(clean));
                return std::nullopt;
            }
            sha256 = opened ? sha256Of(file.get()) : std::nullopt;
        }
    } else {
        // Without a scan identity, the path is fingerprinted the same way the matcher fingerprints
        // it.
        sha256 = contentSha256(tree, clean);
    }
    if (!sha256) {
        *problem = u"%1 cannot be read: nothing is there, or it is not readable"_s.arg(PathText::forText(clean));
        return std::nullopt;
    }
    AllowEntry entry;
    entry.path = tree.systemPath(clean);
    entry.root = tree.root();
    entry.threat = threat.trimmed();
    entry.sha256 = *sha256;
    entry.added = QDateTime::currentDateTimeUtc();
    QSqlQuery insert(database->connection());
    // OR REPLACE makes a write that breaks a uniqueness constraint replace the old row rather than
    // fail.
    insert.prepare(u"INSERT OR REPLACE INTO allowed (path, root, threat, sha256, added) VALUES (?, ?, ?, ?, ?)"_s);
    for (const QString& value :
         {entry.path, entry.root, entry.threat, entry.sha256, entry.added.toString(Qt::ISODateWithMs)}) {
        // "" rather than NULL: an empty threat allows every threat, an empty hash names no file.
        insert.addBindValue(value.isNull() ? u""_s : value);
    }
    if (!insert.exec()) {
        *problem = u"the allow-list cannot be written: "_s + insert.lastError().text();
        return std::nullopt;
    }
    entry.id = insert.lastInsertId().toLongLong();
    return entry;
}

bool AllowList::remove(qint64 id, QString* problem)
{
    if (!open(problem)) {
        return false;
    }
    QSqlQuery drop(database->connection());
    drop.prepare(u"DELETE FROM allowed WHERE id = ?"_s);
    drop.addBindValue(id);
    if (!drop.exec()) {
        *problem = u"the allow-list cannot be written: "_s + drop.lastError().text();
        return false;
    }
    // A delete of an unknown id succeeds in SQL but touches no row, so it is reported as a
    // problem.
    if (drop.numRowsAffected() < 1) {
        *problem = u"there is no allowed item %1"_s.arg(id);
        return false;
    }
    return true;
}

std::optional<int> AllowList::removePath(const ScannedTree& tree, const QString& path, QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    const QString clean = tree.normalised(path);
    QSqlQuery drop(database->connection());
    drop.prepare(u"DELETE FROM allowed WHERE root = ? AND path = ?"_s);
    drop.addBindValue(tree.root());
    // A path that does not normalise is matched as given. Removing nothing is not an error and
    // returns 0.
    drop.addBindValue(clean.isEmpty() ? path : tree.systemPath(clean));
    if (!drop.exec()) {
        *problem = u"the allow-list cannot be written: "_s + drop.lastError().text();
        return std::nullopt;
    }
    return drop.numRowsAffected();
}

std::optional<QList<AllowEntry>> AllowList::entries(QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    QSqlQuery rows(database->connection());
    if (!rows.exec(u"SELECT %1 FROM allowed ORDER BY id"_s.arg(QLatin1String(columns)))) {
        *problem = u"the allow-list cannot be read: "_s + rows.lastError().text();
        return std::nullopt;
    }
    QList<AllowEntry> all;
    while (rows.next()) {
        all.append(entryOf(rows));
    }
    return all;
}

AllowMatcher AllowList::matcher(const QString& root, QString* problem)
{
    const std::optional<QList<AllowEntry>> all = entries(problem);
    // A database that cannot be read gives an empty matcher, which allows nothing; problem still
    // says why.
    return all ? AllowMatcher(*all, root) : AllowMatcher();
}
