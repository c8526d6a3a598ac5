/*
 * Keeps allowed detections in the "allowed" table of the application database, each keyed by root
 * and system path, with a threat name and the content's SHA-256 taken when it was added.
 * AllowMatcher is built from all entries for one root and allows a detection only when the path
 * matches, the threat matches (or the entry's threat is empty) and the item's current hash equals
 * the recorded one. The methods that touch the database open it lazily first and describe any
 * failure through problem.
 */
#include "quarantine/AllowList.h"

#include "base/FileDescriptor.h"
#include "base/PathText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// entryOf reads these columns by index, so the two must change together.
constexpr auto columns = "id, path, root, threat, sha256, added";

AllowEntry entryOf(const QSqlQuery& row)
{
    AllowEntry entry;
    entry.id = row.value(0).toLongLong();
    entry.path = row.value(1).toString();
    entry.root = row.value(2).toString();
    entry.threat = row.value(3).toString();
    entry.sha256 = row.value(4).toString();
    // Read back in the ISO form add writes; text that does not parse gives an invalid QDateTime.
    entry.added = QDateTime::fromString(row.value(5).toString(), Qt::ISODateWithMs);
    return entry;
}

} // namespace

// Entries recorded under another root are left out, so a list kept for one scanned system never
// matches in another.
AllowMatcher::AllowMatcher(const QList<AllowEntry>& entries, const QString& root)
{
    for (const AllowEntry& entry : entries) {
        if (entry.root == root) {
            byPath.insert(entry.path, entry);
        }
    }
}

bool AllowMatcher::allows(const ScannedTree& tree, const QString& path, const QString& threat) const
{
    // An empty list answers at once, without normalising or hashing.
    if (byPath.isEmpty()) {
        return false;
    }
    const QString clean = tree.normalised(path);
    // A path that does not normalise inside the tree is never allowed.
    if (clean.isEmpty()) {
        return false;
    }
    const QString name = threat.trimmed();
    // Outer optional: whether the item was hashed yet; inner one: the hash, empty when the item
    // could not be read.
    std::optional<std::optional<QString>> content;
    // Entries are stored under the system path add computed, so the lookup converts the normalised
    // path the same way.
    for (const AllowEntry& entry : byPath.values(tree.systemPath(clean))) {
        if (!entry.threat.isEmpty() && entry.threat != name) {
            continue;
        }
        // Hashed at most once a detection, and only for a path that is on the list.
        if (!content) {
            content = AllowList::contentSha256(tree, clean);
        }
        // An unreadable item never matches; an item that is not a regular file hashes to "" and
        // matches only an entry recorded with "".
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
    // Later calls reuse the connection opened first.
    if (database) {
        return true;
    }
    // A relative database file is refused rather than opened against the current directory.
    if (!QDir::isAbsolutePath(databaseFile)) {
        *problem = u"there is no application data folder to keep the allow-list in"_s;
        return false;
    }
    database = ApplicationDatabase::open(databaseFile, problem);
    // On failure database stays null, so the next call tries again.
    return database != nullptr;
}

// Gives nothing when the item is missing or unreadable, "" when it exists but is not a regular
// file, and otherwise the lower-case hex SHA-256 of its bytes.
std::optional<QString> AllowList::contentSha256(const ScannedTree& tree, const QString& path)
{
    const ScannedTree::Status status = tree.status(path);
    if (!status.exists) {
        return std::nullopt;
    }
    if (!status.isRegular) {
        return u""_s;
    }
    // O_NOFOLLOW makes a link at the final name fail to open, and fstat checks what was actually
    // opened, since the entry may have changed after status.
    const FileDescriptor file = tree.open(path, O_RDONLY | O_NOFOLLOW);
    struct stat opened {};
    if (!file.isOpen() || ::fstat(file.get(), &opened) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(opened.st_mode)) {
        return u""_s;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(file.get(), block.data(), static_cast<size_t>(block.size()));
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
                                         QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    const QString clean = tree.normalised(path);
    // The tree's root itself is refused along with paths outside the tree.
    if (clean.isEmpty() || clean == tree.root()) {
        *problem = u"%1 is not an item inside the scanned system"_s.arg(PathText::forText(path));
        return std::nullopt;
    }
    // The hash is taken now, so a later change to the content makes the matcher stop allowing it.
    const std::optional<QString> sha256 = contentSha256(tree, clean);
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
    // A row this one conflicts with under the table's constraints is replaced rather than failing
    // the add.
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
    // An id with no row is reported as an error, not as success.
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
    // A path that does not normalise is matched as given, so an entry stored under that exact text
    // can still be removed; the count returned may be 0.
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

// When reading fails, problem is set and an empty matcher is returned, which allows nothing.
AllowMatcher AllowList::matcher(const QString& root, QString* problem)
{
    const std::optional<QList<AllowEntry>> all = entries(problem);
    return all ? AllowMatcher(*all, root) : AllowMatcher();
}
