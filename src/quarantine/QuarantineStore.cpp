#include "quarantine/QuarantineStore.h"

#include "base/FileDescriptor.h"
#include "base/PathText.h"
#include "database/ContainerReader.h"
#include "database/ContainerSealer.h"
#include "database/RNCryptor.h"
#include "quarantine/ItemArchive.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

// The folder part and the last name of a path.
std::pair<QString, QByteArray> splitPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    return {slash <= 0 ? u"/"_s : clean.left(slash), PathText::toNative(clean.mid(slash + 1))};
}

QuarantineEntry entryOf(const QSqlQuery& row)
{
    QuarantineEntry entry;
    entry.id = row.value(0).toLongLong();
    entry.path = row.value(1).toString();
    entry.root = row.value(2).toString();
    entry.threat = row.value(3).toString();
    entry.scan = row.value(4).toString();
    entry.quarantined = QDateTime::fromString(row.value(5).toString(), Qt::ISODateWithMs);
    entry.size = row.value(6).toLongLong();
    entry.sha256 = row.value(7).toString();
    entry.owner = row.value(8).toUInt();
    entry.mode = row.value(9).toUInt();
    return entry;
}

constexpr auto columns = "id, path, root, threat, scan, quarantined, size, sha256, owner, mode";

// How a row's secret says that it holds the archive's two keys rather than a password.
const QString keysPrefix = u"keys:"_s;

} // namespace

QuarantineLimits QuarantineLimits::from(const Settings& settings)
{
    QuarantineLimits limits;
    const auto positive = [&settings](const QString& key) {
        bool number = false;
        const qint64 value = settings.stringForKey(key).toLongLong(&number);
        return number && value > 0 ? value : 0;
    };
    if (const qint64 megabytes = positive(u"quarantineItemLimitMB"_s)) {
        limits.itemBytes = megabytes << 20;
    }
    if (const qint64 megabytes = positive(u"quarantineTotalLimitMB"_s)) {
        limits.totalBytes = megabytes << 20;
    }
    if (const qint64 days = positive(u"quarantineRetentionDays"_s)) {
        limits.retentionDays = static_cast<int>(std::min<qint64>(days, 36500));
    }
    return limits;
}

bool QuarantineLimits::saveTo(Settings& settings) const
{
    return settings.setString(u"quarantineItemLimitMB"_s, QString::number(itemBytes >> 20)) &&
           settings.setString(u"quarantineTotalLimitMB"_s, QString::number(totalBytes >> 20)) &&
           settings.setString(u"quarantineRetentionDays"_s, QString::number(retentionDays));
}

// An entry with where its sealed archive is and the key that opens it.
struct QuarantineStore::Stored {
    QuarantineEntry entry;
    QString archive;
    QString secret;
};

QuarantineStore::QuarantineStore(const QString& dataFolder, QuarantineLimits limits)
    : archiveFolder(dataFolder.isEmpty() ? QString() : dataFolder + u"/quarantine"_s)
    , databaseFile(ApplicationDatabase::fileIn(dataFolder))
    , currentLimits(limits)
{}

QuarantineStore::~QuarantineStore() = default;

bool QuarantineStore::open(QString* problem)
{
    if (database) {
        return true;
    }
    // Never a quarantine at the top of the disk or in the working folder.
    if (!QDir::isAbsolutePath(archiveFolder) || !QDir::isAbsolutePath(databaseFile) ||
        QDir::cleanPath(archiveFolder) == u"/quarantine"_s) {
        *problem = u"there is no application data folder to keep the quarantine in"_s;
        return false;
    }
    database = ApplicationDatabase::open(databaseFile, problem);
    return database != nullptr;
}

// A sealed archive being written: "NAME.partial" in the quarantine folder until it is committed
// under its name; deleted when it goes uncommitted.
class QuarantineStore::PartialArchive {
public:
    PartialArchive(const QString& folder, const QString& name, QString* problem)
        : folder(folder)
        , name(PathText::toNative(name))
        , partial(this->name + ".partial")
    {
        if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
            *problem = u"the quarantine folder %1 cannot be created"_s.arg(folder);
            return;
        }
        directory = FileDescriptor(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        file = FileDescriptor(directory.isOpen() ? ::openat(directory.get(), partial.constData(),
                                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                                                 : -1);
        if (!file.isOpen()) {
            *problem = cannotWrite(errno);
        }
    }
    ~PartialArchive()
    {
        if (file.isOpen() && !committed) {
            ::unlinkat(directory.get(), partial.constData(), 0);
        }
    }
    PartialArchive(const PartialArchive&) = delete;
    PartialArchive& operator=(const PartialArchive&) = delete;

    bool isOpen() const { return file.isOpen(); }

    bool write(QByteArrayView bytes)
    {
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
        if (::fsync(file.get()) != 0 ||
            ::renameat(directory.get(), partial.constData(), directory.get(), name.constData()) != 0 ||
            ::fsync(directory.get()) != 0) {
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
    FileDescriptor directory;
    FileDescriptor file;
    int error = 0;
    bool committed = false;
};

// The plaintext of a sealed archive, read and decrypted a block at a time.
class QuarantineStore::SealedArchive {
public:
    SealedArchive(const QString& path, QString secret, const CancellationToken* cancel)
        : file(path)
        , secret(std::move(secret))
        , cancel(cancel)
    {}

    bool stopped() const { return cancel && cancel->isCancelled(); }

    // Reads the whole archive once to check its HMAC, then is ready to give its plaintext.
    bool verify(QString* problem)
    {
        if (!file.open(QIODevice::ReadOnly)) {
            *problem = u"the kept item is missing from the quarantine folder"_s;
            return false;
        }
        // A container cut before its header gives no plaintext and no error: damaged too.
        bool whole = true;
        qint64 plaintext = 0;
        for (;;) {
            const std::optional<QByteArray> piece = next();
            if (!piece) {
                whole = false;
                break;
            }
            if (piece->isEmpty() && ended) {
                break;
            }
            plaintext += piece->size();
        }
        whole = whole && plaintext > 0;
        if (stopped()) {
            *problem = u"the restore was stopped"_s;
            return false;
        }
        if (!whole || !file.seek(0)) {
            *problem = u"the kept item is damaged: its check does not match"_s;
            return false;
        }
        reader.reset();
        ended = false;
        return true;
    }

    // The next piece of plaintext; empty at the end; nothing when the archive is damaged.
    std::optional<QByteArray> next()
    {
        if (!reader) {
            reader = makeReader();
            reader->setHandler([this](RNCryptor& cryptor, const QByteArray& plain) {
                pending.append(plain);
                damaged = damaged || (cryptor.isFinished() && cryptor.error().has_value());
            });
        }
        QByteArray block(blockSize, Qt::Uninitialized);
        while (pending.isEmpty() && !ended && !damaged) {
            const qint64 read = file.read(block.data(), block.size());
            if (read < 0) {
                damaged = true;
            } else if (read == 0) {
                reader->finish();
                ended = true;
            } else {
                reader->addData(block.left(read));
            }
        }
        if (damaged || stopped()) {
            return std::nullopt;
        }
        return std::exchange(pending, QByteArray());
    }

private:
    static constexpr qsizetype blockSize = qsizetype(1) << 20;

    std::unique_ptr<ContainerReader> makeReader() const
    {
        if (!secret.startsWith(keysPrefix)) {
            // Sealed with a password by an earlier build.
            return std::make_unique<ContainerReader>(secret, nullptr);
        }
        QByteArray keys = QByteArray::fromBase64(secret.mid(keysPrefix.size()).toLatin1());
        auto made = std::make_unique<ContainerReader>(keys.left(32), keys.mid(32), nullptr);
        wipe(keys);
        return made;
    }

    QFile file;
    QString secret;
    const CancellationToken* cancel;
    std::unique_ptr<ContainerReader> reader;
    QByteArray pending;
    bool ended = false;
    bool damaged = false;
};

std::optional<qint64> QuarantineStore::totalSize(QString* problem)
{
    QSqlQuery sum(database->connection());
    if (!sum.exec(u"SELECT COALESCE(SUM(size), 0) FROM quarantine"_s) || !sum.next()) {
        *problem = u"the quarantine's database cannot be read: "_s + sum.lastError().text();
        return std::nullopt;
    }
    return sum.value(0).toLongLong();
}

std::optional<QuarantineStore::Sealed> QuarantineStore::seal(int parent, const QByteArray& name, qint64 room,
                                                            const CancellationToken* cancel, QString* problem)
{
    // Packed, sealed and written in one pass: no more of the item in memory than a block.
    const QString archiveName = QString::fromLatin1(randomBytes(16).toHex()) + u".qvq"_s;
    PartialArchive partial(archiveFolder, archiveName, problem);
    if (!partial.isOpen()) {
        return std::nullopt;
    }
    // The keys are random: nothing to gain from deriving them from a password.
    QByteArray keys = randomBytes(64);
    const std::unique_ptr<ContainerStream> sealer = ContainerStream::withKeys(
        keys.left(32), keys.mid(32), [&partial](QByteArrayView bytes) { return partial.write(bytes); });
    const QString secret = keysPrefix + QString::fromLatin1(keys.toBase64());
    wipe(keys);
    if (!sealer) {
        *problem = u"the item could not be sealed"_s;
        return std::nullopt;
    }
    bool written = true;
    const std::optional<ItemArchive::Packed> packed = ItemArchive::pack(
        parent, name, currentLimits.itemBytes,
        [&](QByteArrayView bytes) { return written = sealer->add(bytes); }, problem, cancel);
    if (!packed || !sealer->finish()) {
        if (!written || (packed && problem->isEmpty())) {
            *problem = partial.writeProblem();
        }
        return std::nullopt;
    }
    if (packed->size > room) {
        *problem = u"the quarantine is full (%1 MB); delete items from it, or delete this one permanently"_s.arg(
            currentLimits.totalBytes >> 20);
        return std::nullopt;
    }
    if (!partial.commit(problem)) {
        return std::nullopt;
    }
    return Sealed{archiveName, secret, *packed};
}

QuarantineStore::Kept QuarantineStore::quarantine(const ScannedTree& tree, const QString& path, const QString& threat,
                                                  const QString& scan, const CancellationToken* cancel)
{
    Kept kept;
    if (!open(&kept.problem)) {
        return kept;
    }
    const QString clean = tree.normalised(path);
    if (clean.isEmpty() || clean == tree.root()) {
        kept.problem = u"%1 is not an item inside the scanned system"_s.arg(PathText::forText(path));
        return kept;
    }
    const auto [parentPath, name] = splitPath(clean);
    int error = 0;
    const FileDescriptor parent = tree.open(parentPath, O_PATH | O_DIRECTORY, &error);
    if (!parent.isOpen()) {
        kept.problem = u"%1 cannot be reached: %2"_s.arg(PathText::forText(parentPath), errnoText(error));
        return kept;
    }
    const std::optional<qint64> total = totalSize(&kept.problem);
    if (!total) {
        return kept;
    }
    const std::optional<Sealed> sealed = seal(parent.get(), name, currentLimits.totalBytes - *total, cancel, &kept.problem);
    if (!sealed) {
        return kept;
    }
    const ItemArchive::Packed* packed = &sealed->packed;
    const QString& archiveName = sealed->archiveName;
    const QString& secret = sealed->secret;
    // "" rather than NULL for what has no content of its own (a link, a folder).
    const QString sha256 = packed->contentSha256.isEmpty() ? u""_s : QString::fromLatin1(packed->contentSha256);
    QSqlQuery insert(database->connection());
    insert.prepare(u"INSERT INTO quarantine (path, root, threat, scan, quarantined, size, sha256, owner, mode, archive, "
                   "secret) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    for (const QVariant& value :
         {QVariant(tree.systemPath(clean)), QVariant(tree.root()), QVariant(threat.trimmed()), QVariant(scan),
          QVariant(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)), QVariant(packed->size),
          QVariant(sha256), QVariant(uint(packed->owner)),
          QVariant(uint(packed->mode)), QVariant(archiveName), QVariant(secret)}) {
        insert.addBindValue(value);
    }
    if (!insert.exec()) {
        kept.problem = u"the quarantine's database cannot be written: "_s + insert.lastError().text();
        QFile::remove(archiveFolder + u'/' + archiveName);
        return kept;
    }
    kept.id = insert.lastInsertId().toLongLong();
    // Kept: now the original goes. What cannot be removed is no quarantined item.
    kept.removal = ScannedTree::removeEntry(parent.get(), name, PathText::forText(clean), cancel);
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

std::optional<QList<QuarantineEntry>> QuarantineStore::entries(QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    QSqlQuery rows(database->connection());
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
    row.prepare(u"SELECT %1, archive, secret FROM quarantine WHERE id = ?"_s.arg(QLatin1String(columns)));
    row.addBindValue(id);
    if (!row.exec()) {
        *problem = u"the quarantine's database cannot be read: "_s + row.lastError().text();
        return std::nullopt;
    }
    if (!row.next()) {
        *problem = u"there is no quarantined item %1"_s.arg(id);
        return std::nullopt;
    }
    return Stored{entryOf(row), row.value(10).toString(), row.value(11).toString()};
}

std::optional<QuarantineEntry> QuarantineStore::entry(qint64 id, QString* problem)
{
    std::optional<Stored> found = stored(id, problem);
    return found ? std::optional(std::move(found->entry)) : std::nullopt;
}

std::optional<QString> QuarantineStore::restore(qint64 id, const QString& into, QString* problem,
                                                const CancellationToken* cancel)
{
    const std::optional<Stored> kept = stored(id, problem);
    if (!kept) {
        return std::nullopt;
    }
    SealedArchive sealed(archiveFolder + u'/' + kept->archive, kept->secret, cancel);
    if (!sealed.verify(problem)) {
        return std::nullopt;
    }
    const ScannedTree tree(kept->entry.root);
    const auto [originalFolder, name] = splitPath(kept->entry.path);
    const QString original = kept->entry.root == u"/"_s ? originalFolder : kept->entry.root + originalFolder;
    QString target = tree.normalised(into.isEmpty() ? original : into);
    if (target.isEmpty() && QDir::isAbsolutePath(into) && kept->entry.root != u"/"_s) {
        // A folder as the scanned system names it.
        target = tree.normalised(kept->entry.root + into);
    }
    if (target.isEmpty()) {
        *problem = u"%1 lies outside the scanned system"_s.arg(PathText::forText(into));
        return std::nullopt;
    }
    int error = 0;
    const FileDescriptor folderFd = tree.open(target, O_PATH | O_DIRECTORY, &error);
    if (!folderFd.isOpen()) {
        *problem = u"%1 is not a folder that can be written: %2"_s.arg(PathText::forText(target), errnoText(error));
        return std::nullopt;
    }
    if (!ItemArchive::unpack([&sealed] { return sealed.next(); }, folderFd.get(), name, problem)) {
        if (sealed.stopped()) {
            *problem = u"the restore was stopped"_s;
        }
        *problem = u"%1 was not restored: %2"_s.arg(PathText::forText(target + u'/' + PathText::fromNative(name)),
                                                   *problem);
        return std::nullopt;
    }
    if (!dropEntry(id, kept->archive, problem)) {
        return std::nullopt;
    }
    return target + u'/' + PathText::fromNative(name);
}

std::optional<int> QuarantineStore::purge(QString* problem)
{
    const std::optional<QList<QuarantineEntry>> all = entries(problem);
    if (!all) {
        return std::nullopt;
    }
    const QDateTime limit = QDateTime::currentDateTimeUtc().addDays(-currentLimits.retentionDays);
    int purged = 0;
    for (const QuarantineEntry& entry : *all) {
        if (entry.quarantined < limit) {
            if (!remove(entry.id, problem)) {
                return std::nullopt;
            }
            ++purged;
        }
    }
    return purged;
}

std::optional<QStringList> QuarantineStore::reconcile(QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    QSqlQuery rows(database->connection());
    if (!rows.exec(u"SELECT id, path, archive FROM quarantine"_s)) {
        *problem = u"the quarantine's database cannot be read: "_s + rows.lastError().text();
        return std::nullopt;
    }
    QStringList said;
    QSet<QString> named;
    QList<std::pair<qint64, QString>> lost;
    while (rows.next()) {
        const QString archive = rows.value(2).toString();
        named.insert(archive);
        if (!QFileInfo::exists(archiveFolder + u'/' + archive)) {
            lost.append({rows.value(0).toLongLong(), rows.value(1).toString()});
        }
    }
    for (const auto& [id, path] : std::as_const(lost)) {
        QSqlQuery drop(database->connection());
        drop.prepare(u"DELETE FROM quarantine WHERE id = ?"_s);
        drop.addBindValue(id);
        if (drop.exec()) {
            said.append(u"The quarantined copy of %1 was missing; its entry was removed."_s.arg(PathText::forText(path)));
        }
    }
    const QStringList files = QDir(archiveFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& file : files) {
        if (!named.contains(file) && QFile::remove(archiveFolder + u'/' + file)) {
            said.append(u"An unfinished quarantined copy (%1) was deleted; its original was never removed."_s.arg(file));
        }
    }
    return said;
}

std::optional<QStringList> QuarantineStore::cleanUp(QString* problem)
{
    std::optional<QStringList> said = reconcile(problem);
    const std::optional<int> purged = said ? purge(problem) : std::nullopt;
    if (!purged) {
        return std::nullopt;
    }
    if (*purged > 0) {
        said->append(u"%1 quarantined item(s) older than %2 days were deleted."_s.arg(*purged).arg(
            currentLimits.retentionDays));
    }
    return said;
}

bool QuarantineStore::remove(qint64 id, QString* problem)
{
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
    QFile::remove(archiveFolder + u'/' + archive);
    return true;
}
