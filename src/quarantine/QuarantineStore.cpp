/*
 * Keeps quarantined items: it opens the database, packs an item into a randomly named sealed
 * archive, records its row, removes the original, and lists, looks up and deletes entries.
 * quarantine() sets the order: it opens the database and holds the folder, takes a shared lock,
 * holds the item's path from the tree's root and checks its identity. It then works out the room
 * left from totalSize(), seals through PartialArchive, inserts the row, checks the identity again
 * and removes the original. PartialArchive writes through the store's held folder descriptor. Rows
 * are read by position, so entryOf and `columns` must list the same fields in the same order.
 */
#include "quarantine/QuarantineStore.h"

#include "base/FileDescriptor.h"
#include "base/PathText.h"
#include "platform/KernelPaths.h"
#include "database/ContainerReader.h"
#include "database/ContainerSealer.h"
#include "database/RNCryptor.h"
#include "quarantine/ItemArchive.h"
#include "quarantine/QuarantineStoreParts.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace QuarantineStoreParts;

namespace {

// Reads fields by index 0 to 9, in the order of `columns`; stored() appends archive and secret
// after them, at 10 and 11.
QuarantineEntry entryOf(const QSqlQuery& row)
{
    QuarantineEntry entry;
    entry.id = row.value(0).toLongLong();
    entry.path = row.value(1).toString();
    entry.root = row.value(2).toString();
    entry.threat = row.value(3).toString();
    entry.scan = row.value(4).toString();
    // insertRow writes this time as UTC ISO text with milliseconds, and it is parsed back in that
    // same format.
    entry.quarantined = QDateTime::fromString(row.value(5).toString(), Qt::ISODateWithMs);
    entry.size = row.value(6).toLongLong();
    entry.sha256 = row.value(7).toString();
    entry.owner = row.value(8).toUInt();
    entry.mode = row.value(9).toUInt();
    return entry;
}

// The order here must match the indices entryOf reads.
constexpr auto columns = "id, path, root, threat, scan, quarantined, size, sha256, owner, mode";

} // namespace

QuarantineLimits QuarantineLimits::from(const Settings& settings)
{
    QuarantineLimits limits;
    if (const std::optional<qint64> megabytes = settings.quarantineItemLimitMB()) {
        // The megabytes are capped at 2^40 before the shift by 20, so the byte count stays below
        // 2^60 and cannot overflow qint64; for example, 1024 MB becomes 1024 << 20, which is 1
        // GiB.
        limits.itemBytes = std::min<qint64>(*megabytes, qint64(1) << 40) << 20;
    }
    if (const std::optional<qint64> megabytes = settings.quarantineTotalLimitMB()) {
        limits.totalBytes = std::min<qint64>(*megabytes, qint64(1) << 40) << 20;
    }
    if (const std::optional<qint64> days = settings.quarantineRetentionDays()) {
        // Capped at 36500 days so the narrowing to int cannot overflow.
        limits.retentionDays = static_cast<int>(std::min<qint64>(*days, 36500));
    }
    return limits;
}

bool QuarantineLimits::saveTo(Settings& settings) const
{
    // Shifting back to megabytes drops any remainder below 1 MB.
    return settings.setQuarantineLimits(itemBytes >> 20, totalBytes >> 20, retentionDays);
}

// With no data folder, archiveFolder stays "", which open() refuses as not absolute.
QuarantineStore::QuarantineStore(const QString& dataFolder, QuarantineLimits limits)
    : archiveFolder(dataFolder.isEmpty() ? QString() : dataFolder + u"/quarantine"_s)
    , databaseFile(ApplicationDatabase::fileIn(dataFolder))
    , currentLimits(limits)
{}

QuarantineStore::~QuarantineStore() = default;

bool QuarantineStore::open(QString* problem)
{
    // A second call reuses the open database.
    if (database) {
        return true;
    }
    // Never a quarantine at the top of the disk or in the working folder.
    if (!QDir::isAbsolutePath(archiveFolder) || !QDir::isAbsolutePath(databaseFile) ||
        QDir::cleanPath(archiveFolder) == u"/quarantine"_s) {
        *problem = u"there is no application data folder to keep the quarantine in"_s;
        return false;
    }
    // When the open fails, database stays null, so the next call tries again.
    database = ApplicationDatabase::open(databaseFile, problem);
    return database != nullptr;
}

// A sealed archive being written: "NAME.partial" in the quarantine folder until it is committed
// under its name; deleted when it goes uncommitted.
class QuarantineStore::PartialArchive {
public:
    // O_EXCL with O_NOFOLLOW refuses any existing entry of that name, a link included; the file is
    // created private (0600), and a failure leaves isOpen() false with the reason in `problem`.
    PartialArchive(int directory, const QString& folder, const QString& name, QString* problem)
        : folder(folder)
        , name(PathText::toNative(name))
        , partial(this->name + ".partial")
        , directory(directory)
    {
        file = FileDescriptor(
            ::openat(directory, partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen()) {
            *problem = cannotWrite(errno);
        }
    }
    // The partial file is unlinked only when this object created it and did not commit it, so a
    // failed open never removes someone else's file.
    ~PartialArchive()
    {
        if (file.isOpen() && !committed) {
            ::unlinkat(directory, partial.constData(), 0);
        }
    }
    PartialArchive(const PartialArchive&) = delete;
    PartialArchive& operator=(const PartialArchive&) = delete;

    bool isOpen() const { return file.isOpen(); }

    bool write(QByteArrayView bytes)
    {
        // Short writes go on from where they stopped and EINTR retries; a write that returns zero
        // is recorded as ENOSPC so that writeProblem() has a reason.
        for (qsizetype written = 0; written < bytes.size();) {
            const ssize_t n =
                ::write(file.get(), bytes.data() + written, static_cast<size_t>(bytes.size() - written));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                return false;
            }
            written += n;
        }
        return true;
    }

    // On disk before its row names it, and under its name before the original goes.
    bool commit(QString* problem)
    {
        // The file is synced before the rename and the folder after it, so the name appears only
        // for complete content and the rename itself is durable. If the folder sync fails after
        // the rename, the archive stays under its name with no row, and reconcile() deletes it
        // later as unnamed.
        if (::fsync(file.get()) != 0 ||
            ::renameat(directory, partial.constData(), directory, name.constData()) != 0 ||
            ::fsync(directory) != 0) {
            *problem = cannotWrite(errno);
            return false;
        }
        committed = true;
        return true;
    }

    // Why the last write failed.
    QString writeProblem() const { return cannotWrite(error); }

private:
    QString cannotWrite(int number) const
    {
        return u"the quarantine folder %1 cannot be written: %2"_s.arg(folder, errnoText(number));
    }

    QString folder;
    QByteArray name;
    QByteArray partial;
    int directory;
    FileDescriptor file;
    int error = 0;
    bool committed = false;
};

// The plaintext of a sealed archive, read and decrypted a block at a time.
std::optional<qint64> QuarantineStore::totalSize(QString* problem)
{
    // COALESCE makes an empty table sum to 0 rather than NULL.
    QSqlQuery sum(database->connection());
    if (!sum.exec(u"SELECT COALESCE(SUM(size), 0) FROM quarantine"_s) || !sum.next()) {
        *problem = u"the quarantine's database cannot be read: "_s + sum.lastError().text();
        return std::nullopt;
    }
    return sum.value(0).toLongLong();
}

// Sixteen random bytes give 32 hex digits plus ".qvq", which is exactly the shape isArchiveName()
// accepts.
std::optional<QuarantineStore::Sealed> QuarantineStore::seal(int parent, const QByteArray& name, qint64 room,
                                                            const CancellationToken* cancel, QString* problem)
{
    // Packed, sealed and written in one pass: no more of the item in memory than a block.
    const QString archiveName = QString::fromLatin1(randomBytes(16).toHex()) + u".qvq"_s;
    PartialArchive partial(archiveDirectory.get(), archiveFolder, archiveName, problem);
    if (!partial.isOpen()) {
        return std::nullopt;
    }
    // The keys are random: nothing to gain from deriving them from a password.
    QByteArray keys = randomBytes(64);
    // The 64 random bytes split into two 32-byte keys; only their base64 form, after keysPrefix,
    // stays in `secret`, and the raw bytes are wiped.
    const std::unique_ptr<ContainerStream> sealer = ContainerStream::withKeys(
        keys.left(32), keys.mid(32), [&partial](QByteArrayView bytes) { return partial.write(bytes); });
    const QString secret = keysPrefix + QString::fromLatin1(keys.toBase64());
    wipe(keys);
    // Returning here lets the PartialArchive destructor delete the empty partial file.
    if (!sealer) {
        *problem = u"the item could not be sealed"_s;
        return std::nullopt;
    }
    bool written = true;
    // The sink records whether the sealer accepted the bytes, so a refused write can be told apart
    // from a failure inside pack().
    const std::optional<ItemArchive::Packed> packed = ItemArchive::pack(
        parent, name, currentLimits.itemBytes,
        [&](QByteArrayView bytes) { return written = sealer->add(bytes); }, problem, cancel);
    if (!packed || !sealer->finish()) {
        // The file's write error replaces `problem` when the sink refused, or when packing
        // succeeded but finish() failed without saying why; otherwise pack()'s own reason stays.
        if (!written || (packed && problem->isEmpty())) {
            *problem = partial.writeProblem();
        }
        return std::nullopt;
    }
    // Room is checked only after the whole item has been packed, against content bytes and not
    // archive bytes. For example, with a 5 GiB limit and 4.5 GiB kept, room is 0.5 GiB, so a 600
    // MiB item is refused and its partial file is deleted. When the limit is already exceeded,
    // room is negative.
    if (packed->size > room) {
        *problem = u"the quarantine is full (%1 MB); delete items from it, or delete this one permanently"_s.arg(
            currentLimits.totalBytes >> 20);
        return std::nullopt;
    }
    // The commit comes last, so only an item that fits ever appears under an archive name.
    if (!partial.commit(problem)) {
        return std::nullopt;
    }
    return Sealed{archiveName, secret, *packed};
}

QuarantineStore::Kept QuarantineStore::quarantine(const ScannedTree& tree, const QString& path, const QString& threat,
                                                  const QString& scan, const CancellationToken* cancel,
                                                  const std::optional<FileIdentity>& scanned)
{
    Kept kept;
    if (!open(&kept.problem) || !holdFolder(&kept.problem)) {
        return kept;
    }
    // From the first byte of its archive to its row, a quarantine holds the folder shared: the
    // clean-up, which holds it alone, never takes a committed archive for a leftover.
    const FileDescriptor writing = lockFolder(LOCK_SH);
    if (!writing.isOpen()) {
        kept.problem = u"the quarantine folder %1 cannot be locked: %2"_s.arg(archiveFolder, errnoText(errno));
        return kept;
    }
    // The way to the item is held from the root without following a link, and only the item the
    // scan found is taken.
    const ScannedTree::Held held = tree.hold(path);
    const QString clean = held.path;
    // The code takes EXDEV or EPERM to mean the path lies outside the scanned tree; that leaves
    // the step NotKept rather than Changed.
    if (held.error == EXDEV || held.error == EPERM) {
        kept.problem = u"%1 is not an item inside the scanned system"_s.arg(PathText::forText(path));
        return kept;
    }
    if (held.error == ELOOP) {
        kept.step = Kept::Step::Changed;
        kept.problem = u"%1 changed since the scan: a link on the way to it"_s.arg(PathText::forText(clean));
        return kept;
    }
    if (!held.isHeld()) {
        kept.problem = u"%1 cannot be reached: %2"_s.arg(PathText::forText(clean), errnoText(held.error));
        return kept;
    }
    const int parentFolder = held.folder.get();
    const QByteArray& name = held.name;
    // An entry that cannot be identified now (nullopt) passes this check, and pack() then decides
    // whether it can be read.
    if (scanned) {
        const std::optional<FileIdentity> now = FileIdentity::ofEntry(parentFolder, name);
        if (now && !scanned->stillMatches(*now)) {
            kept.step = Kept::Step::Changed;
            kept.problem = u"%1 changed since the scan"_s.arg(PathText::forText(clean));
            return kept;
        }
    }
    const std::optional<qint64> total = totalSize(&kept.problem);
    if (!total) {
        return kept;
    }
    // The room is the total limit minus what the rows already sum to.
    const std::optional<Sealed> sealed = seal(parentFolder, name, currentLimits.totalBytes - *total, cancel, &kept.problem);
    if (!sealed) {
        return kept;
    }
    const std::optional<qint64> id = insertRow(tree, clean, threat, scan, *sealed, &kept.problem);
    if (!id) {
        // No row names this archive, so it is deleted here directly rather than through remove().
        deleteArchive(sealed->archiveName);
        return kept;
    }
    kept.id = *id;
    // Swapped while it was being packed: what was kept is let go, and what is there now stays.
    if (scanned) {
        // Identity is checked again after packing, because the entry may have been swapped while
        // it was read; remove() then drops both the row and the archive.
        const std::optional<FileIdentity> now = FileIdentity::ofEntry(parentFolder, name);
        if (now && !scanned->stillMatches(*now)) {
            QString ignored;
            (void)remove(kept.id, &ignored);
            kept.id = 0;
            kept.step = Kept::Step::Changed;
            kept.problem = u"%1 changed since the scan"_s.arg(PathText::forText(clean));
            return kept;
        }
    }
    // Kept: now the original goes. What cannot be removed is no quarantined item.
    kept.removal = ScannedTree::removeEntry(parentFolder, name, PathText::forText(clean), cancel);
    // Vanished counts as success, since nothing is left at the path either way.
    if (kept.removal.outcome != ScannedTree::Removal::Removed && kept.removal.outcome != ScannedTree::Removal::Vanished) {
        QString ignored;
        (void)remove(kept.id, &ignored);
        kept.problem = u"%1 cannot be removed: %2"_s.arg(PathText::forText(clean), errnoText(kept.removal.error));
        kept.step = Kept::Step::OriginalLeft;
        return kept;
    }
    kept.step = Kept::Step::Done;
    return kept;
}

// The row stores the path as the scanned system names it (systemPath), together with that system's
// root, so a restore can find its way back.
std::optional<qint64> QuarantineStore::insertRow(const ScannedTree& tree, const QString& path, const QString& threat,
                                                 const QString& scan, const Sealed& sealed, QString* problem)
{
    const ItemArchive::Packed& packed = sealed.packed;
    // "" rather than NULL for what has no content of its own (a link, a folder).
    const QString sha256 = packed.contentSha256.isEmpty() ? u""_s : QString::fromLatin1(packed.contentSha256);
    QSqlQuery insert(database->connection());
    insert.prepare(u"INSERT INTO quarantine (path, root, threat, scan, quarantined, size, sha256, owner, mode, archive, "
                   "secret) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    // Values are bound in the order of the eleven placeholders; the threat is trimmed, and the
    // time is UTC with milliseconds.
    for (const QVariant& value :
         {QVariant(tree.systemPath(path)), QVariant(tree.root()), QVariant(threat.trimmed()), QVariant(scan),
          QVariant(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)), QVariant(packed.size),
          QVariant(sha256), QVariant(uint(packed.owner)), QVariant(uint(packed.mode)), QVariant(sealed.archiveName),
          QVariant(sealed.secret)}) {
        insert.addBindValue(value);
    }
    if (!insert.exec()) {
        *problem = u"the quarantine's database cannot be written: "_s + insert.lastError().text();
        return std::nullopt;
    }
    // The new row's id becomes Kept::id, and remove() uses it to undo the entry.
    return insert.lastInsertId().toLongLong();
}

std::optional<QList<QuarantineEntry>> QuarantineStore::entries(QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    QSqlQuery rows(database->connection());
    // Rows come in id order.
    if (!rows.exec(u"SELECT %1 FROM quarantine ORDER BY id"_s.arg(QLatin1String(columns)))) {
        *problem = u"the quarantine's database cannot be read: "_s + rows.lastError().text();
        return std::nullopt;
    }
    QList<QuarantineEntry> all;
    while (rows.next()) {
        all.append(entryOf(rows));
    }
    return all;
}

std::optional<QuarantineStore::Stored> QuarantineStore::stored(qint64 id, QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    QSqlQuery row(database->connection());
    // archive and secret follow the ten `columns`, at indices 10 and 11.
    row.prepare(u"SELECT %1, archive, secret FROM quarantine WHERE id = ?"_s.arg(QLatin1String(columns)));
    row.addBindValue(id);
    if (!row.exec()) {
        *problem = u"the quarantine's database cannot be read: "_s + row.lastError().text();
        return std::nullopt;
    }
    // An id that matches no row is reported by number rather than returned empty.
    if (!row.next()) {
        *problem = u"there is no quarantined item %1"_s.arg(id);
        return std::nullopt;
    }
    return Stored{entryOf(row), row.value(10).toString(), row.value(11).toString()};
}

std::optional<QuarantineEntry> QuarantineStore::entry(qint64 id, QString* problem)
{
    std::optional<Stored> found = stored(id, problem);
    // Only the entry is handed on; the archive name and secret stay private.
    return found ? std::optional(std::move(found->entry)) : std::nullopt;
}

bool QuarantineStore::remove(qint64 id, QString* problem)
{
    // The archive name comes from the row itself, so remove() deletes only the archive that row
    // names.
    const std::optional<Stored> kept = stored(id, problem);
    return kept && dropEntry(id, kept->archive, problem);
}

bool QuarantineStore::dropEntry(qint64 id, const QString& archive, QString* problem)
{
    QSqlQuery drop(database->connection());
    drop.prepare(u"DELETE FROM quarantine WHERE id = ?"_s);
    drop.addBindValue(id);
    if (!drop.exec()) {
        *problem = u"the quarantine's database cannot be written: "_s + drop.lastError().text();
        return false;
    }
    // Its row is gone first: an archive left behind is found and cleaned up at the next start.
    QString ignored;
    // If the folder cannot be held, the archive stays on disk and true is still returned, because
    // the entry itself is gone.
    if (holdFolder(&ignored)) {
        deleteArchive(archive);
    }
    return true;
}
