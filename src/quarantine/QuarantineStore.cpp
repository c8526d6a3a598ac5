#include "quarantine/QuarantineStore.h"

#include "base/FileDescriptor.h"
#include "base/PathText.h"
#include "database/ContainerReader.h"
#include "database/ContainerSealer.h"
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

} // namespace

QuarantineStore::QuarantineStore(QString folder, QString databaseFile)
    : folder(std::move(folder))
    , databaseFile(std::move(databaseFile))
{}

QuarantineStore::~QuarantineStore() = default;

bool QuarantineStore::open(QString* problem)
{
    if (database) {
        return true;
    }
    // Never a quarantine at the top of the disk or in the working folder.
    if (!QDir::isAbsolutePath(folder) || !QDir::isAbsolutePath(databaseFile) || QDir::cleanPath(folder) == u"/"_s) {
        *problem = u"there is no application data folder to keep the quarantine in"_s;
        return false;
    }
    database = ApplicationDatabase::open(databaseFile, problem);
    return database != nullptr;
}

bool QuarantineStore::writeArchive(const QString& name, const QByteArray& sealed, QString* problem) const
{
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        *problem = u"the quarantine folder %1 cannot be created"_s.arg(folder);
        return false;
    }
    const FileDescriptor directory(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QByteArray partial = PathText::toNative(name) + ".partial";
    const FileDescriptor file(directory.isOpen() ? ::openat(directory.get(), partial.constData(),
                                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                                                 : -1);
    if (!file.isOpen()) {
        *problem = u"the quarantine folder %1 cannot be written: %2"_s.arg(folder, errnoText(errno));
        return false;
    }
    for (qsizetype written = 0; written < sealed.size();) {
        const ssize_t n = ::write(file.get(), sealed.constData() + written, static_cast<size_t>(sealed.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *problem = u"the quarantine folder %1 cannot be written: %2"_s.arg(folder, errnoText(n < 0 ? errno : ENOSPC));
            ::unlinkat(directory.get(), partial.constData(), 0);
            return false;
        }
        written += n;
    }
    // On disk before its row names it, and under its name before the original goes.
    if (::fsync(file.get()) != 0 ||
        ::renameat(directory.get(), partial.constData(), directory.get(), PathText::toNative(name).constData()) != 0 ||
        ::fsync(directory.get()) != 0) {
        *problem = u"the quarantine folder %1 cannot be written: %2"_s.arg(folder, errnoText(errno));
        ::unlinkat(directory.get(), partial.constData(), 0);
        return false;
    }
    return true;
}

std::optional<QByteArray> QuarantineStore::readArchive(const QString& name, const QString& secret,
                                                       QString* problem) const
{
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = u"the kept item is missing from the quarantine folder"_s;
        return std::nullopt;
    }
    std::optional<RNCryptorError> error;
    const std::optional<QByteArray> plain = ContainerReader::decrypt(file.readAll(), secret, &error);
    if (!plain || error || plain->isEmpty()) {
        *problem = u"the kept item is damaged: its check does not match"_s;
        return std::nullopt;
    }
    return plain;
}

std::optional<qint64> QuarantineStore::quarantine(const ScannedTree& tree, const QString& path, const QString& threat,
                                                  const QString& scan, QString* problem,
                                                  ScannedTree::RemovalResult* removal, const CancellationToken* cancel)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    const QString clean = tree.normalised(path);
    if (clean.isEmpty() || clean == tree.root()) {
        *problem = u"%1 is not an item inside the scanned system"_s.arg(PathText::forText(path));
        return std::nullopt;
    }
    const auto [parentPath, name] = splitPath(clean);
    int error = 0;
    const FileDescriptor parent = tree.open(parentPath, O_PATH | O_DIRECTORY, &error);
    if (!parent.isOpen()) {
        *problem = u"%1 cannot be reached: %2"_s.arg(PathText::forText(parentPath), errnoText(error));
        return std::nullopt;
    }
    const std::optional<ItemArchive::Packed> packed = ItemArchive::pack(parent.get(), name, itemLimit, problem, cancel);
    if (!packed) {
        return std::nullopt;
    }
    const QString secret = QString::fromLatin1(randomBytes(32).toBase64());
    const std::optional<QByteArray> sealed = ContainerSealer::seal(packed->archive, secret);
    if (!sealed) {
        *problem = u"the item could not be sealed"_s;
        return std::nullopt;
    }
    const QString archiveName = QString::fromLatin1(randomBytes(16).toHex()) + u".qvq"_s;
    // "" rather than NULL for what has no content of its own (a link, a folder).
    const QString sha256 = packed->contentSha256.isEmpty() ? u""_s : QString::fromLatin1(packed->contentSha256);
    if (!writeArchive(archiveName, *sealed, problem)) {
        return std::nullopt;
    }
    QSqlQuery insert(database->connection());
    insert.prepare(u"INSERT INTO quarantine (path, root, threat, scan, quarantined, size, sha256, owner, mode, archive, "
                   "secret) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    for (const QVariant& value :
         {QVariant(tree.systemPath(clean)), QVariant(tree.root()), QVariant(threat), QVariant(scan),
          QVariant(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)), QVariant(packed->size),
          QVariant(sha256), QVariant(uint(packed->owner)),
          QVariant(uint(packed->mode)), QVariant(archiveName), QVariant(secret)}) {
        insert.addBindValue(value);
    }
    if (!insert.exec()) {
        *problem = u"the quarantine's database cannot be written: "_s + insert.lastError().text();
        QFile::remove(folder + u'/' + archiveName);
        return std::nullopt;
    }
    const qint64 id = insert.lastInsertId().toLongLong();
    // Kept: now the original goes. What cannot be removed is no quarantined item.
    const ScannedTree::RemovalResult removed =
        ScannedTree::removeEntry(parent.get(), name, PathText::forText(clean), cancel);
    if (removal) {
        *removal = removed;
    }
    if (removed.outcome != ScannedTree::Removal::Removed && removed.outcome != ScannedTree::Removal::Vanished) {
        QString ignored;
        (void)remove(id, &ignored);
        *problem = u"%1 cannot be removed: %2"_s.arg(PathText::forText(clean), errnoText(removed.error));
        return std::nullopt;
    }
    return id;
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

std::optional<QuarantineEntry> QuarantineStore::entry(qint64 id, QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    QSqlQuery row(database->connection());
    row.prepare(u"SELECT %1 FROM quarantine WHERE id = ?"_s.arg(QLatin1String(columns)));
    row.addBindValue(id);
    if (!row.exec()) {
        *problem = u"the quarantine's database cannot be read: "_s + row.lastError().text();
        return std::nullopt;
    }
    if (!row.next()) {
        *problem = u"there is no quarantined item %1"_s.arg(id);
        return std::nullopt;
    }
    return entryOf(row);
}

bool QuarantineStore::restore(qint64 id, const QString& into, QString* problem)
{
    const std::optional<QuarantineEntry> kept = entry(id, problem);
    if (!kept) {
        return false;
    }
    QSqlQuery row(database->connection());
    row.prepare(u"SELECT archive, secret FROM quarantine WHERE id = ?"_s);
    row.addBindValue(id);
    if (!row.exec() || !row.next()) {
        *problem = u"the quarantine's database cannot be read: "_s + row.lastError().text();
        return false;
    }
    const std::optional<QByteArray> archive = readArchive(row.value(0).toString(), row.value(1).toString(), problem);
    if (!archive) {
        return false;
    }
    const ScannedTree tree(kept->root);
    const auto [originalFolder, name] = splitPath(kept->path);
    const QString original = kept->root == u"/"_s ? originalFolder : kept->root + originalFolder;
    const QString target = tree.normalised(into.isEmpty() ? original : into);
    if (target.isEmpty()) {
        *problem = u"%1 lies outside the scanned system"_s.arg(PathText::forText(into));
        return false;
    }
    int error = 0;
    const FileDescriptor folderFd = tree.open(target, O_PATH | O_DIRECTORY, &error);
    if (!folderFd.isOpen()) {
        *problem = u"%1 is not a folder that can be written: %2"_s.arg(PathText::forText(target), errnoText(error));
        return false;
    }
    if (!ItemArchive::unpack(*archive, folderFd.get(), name, problem)) {
        *problem = u"%1 was not restored: %2"_s.arg(PathText::forText(target + u'/' + PathText::fromNative(name)),
                                                   *problem);
        return false;
    }
    return remove(id, problem);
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
        if (!QFileInfo::exists(folder + u'/' + archive)) {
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
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& file : files) {
        if (!named.contains(file) && QFile::remove(folder + u'/' + file)) {
            said.append(u"An unfinished quarantined copy (%1) was deleted; its original was never removed."_s.arg(file));
        }
    }
    return said;
}

bool QuarantineStore::remove(qint64 id, QString* problem)
{
    if (!open(problem)) {
        return false;
    }
    QSqlQuery row(database->connection());
    row.prepare(u"SELECT archive FROM quarantine WHERE id = ?"_s);
    row.addBindValue(id);
    if (!row.exec() || !row.next()) {
        *problem = u"there is no quarantined item %1"_s.arg(id);
        return false;
    }
    const QString archive = row.value(0).toString();
    QSqlQuery drop(database->connection());
    drop.prepare(u"DELETE FROM quarantine WHERE id = ?"_s);
    drop.addBindValue(id);
    if (!drop.exec()) {
        *problem = u"the quarantine's database cannot be written: "_s + drop.lastError().text();
        return false;
    }
    // Its row is gone first: an archive left behind is found and cleaned up at the next start.
    QFile::remove(folder + u'/' + archive);
    return true;
}
