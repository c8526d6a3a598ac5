// The quarantine's folder: held as the store's own, locked between its writers and its clean-up,
// reached only by archive names of its own shape, and cleaned up after what an interrupted
// quarantine or restore left.
#include "quarantine/QuarantineStore.h"

#include "platform/KernelPaths.h"
#include "quarantine/QuarantineStoreParts.h"

#include "base/FileDescriptor.h"
#include "base/PathText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace QuarantineStoreParts;

bool QuarantineStore::isArchiveName(const QString& name)
{
    // What seal() names its archives: 32 hexadecimal digits and ".qvq".
    static const QRegularExpression shape(u"^[0-9a-f]{32}\\.qvq$"_s);
    return shape.match(name).hasMatch();
}

bool QuarantineStore::holdFolder(QString* problem)
{
    if (archiveDirectory.isOpen()) {
        return true;
    }
    // The data folder is where the program was told its data is; the quarantine folder inside it
    // is the program's own: never a link, never another account's.
    const QString data = QFileInfo(archiveFolder).path();
    if (!QDir().mkpath(data)) {
        *problem = u"the quarantine folder %1 cannot be created"_s.arg(archiveFolder);
        return false;
    }
    const FileDescriptor parent(::open(QFile::encodeName(data).constData(), KernelPaths::referenceOnly | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen() || (::mkdirat(parent.get(), "quarantine", 0700) != 0 && errno != EEXIST)) {
        *problem = u"the quarantine folder %1 cannot be created: %2"_s.arg(archiveFolder, errnoText(errno));
        return false;
    }
    FileDescriptor folder(::openat(parent.get(), "quarantine", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) {
        *problem = errno == ELOOP || errno == ENOTDIR
                       ? u"the quarantine folder %1 is a link or not a folder; the quarantine is kept only in a "
                         "folder of its own (move what is there away)"_s.arg(archiveFolder)
                       : u"the quarantine folder %1 cannot be opened: %2"_s.arg(archiveFolder, errnoText(errno));
        return false;
    }
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid()) {
        *problem = u"the quarantine folder %1 belongs to another account; the quarantine is kept only in a "
                   "folder of its own"_s.arg(archiveFolder);
        return false;
    }
    if ((status.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) {
        *problem = u"the quarantine folder %1 cannot be made private: %2"_s.arg(archiveFolder, errnoText(errno));
        return false;
    }
    archiveDirectory = std::move(folder);
    return true;
}

FileDescriptor QuarantineStore::lockFolder(int operation) const
{
    // A descriptor of its own for every lock: two stores of one process exclude each other too.
    FileDescriptor lock(::openat(archiveDirectory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (lock.isOpen() && ::flock(lock.get(), operation) != 0) {
        if (errno != EINTR) {
            lock.reset();
        }
    }
    return lock;
}

int QuarantineStore::openArchive(const QString& archive) const
{
    if (!isArchiveName(archive)) {
        errno = EINVAL;
        return -1;
    }
    FileDescriptor file(::openat(archiveDirectory.get(), QFile::encodeName(archive).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.isOpen() && (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
        errno = EINVAL;
        return -1;
    }
    return file.release();
}

void QuarantineStore::deleteArchive(const QString& archive) const
{
    // Only a name of the store's own shape, only inside its folder.
    if (isArchiveName(archive) && archiveDirectory.isOpen()) {
        ::unlinkat(archiveDirectory.get(), QFile::encodeName(archive).constData(), 0);
    }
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
    if (!open(problem) || !holdFolder(problem)) {
        return std::nullopt;
    }
    QStringList said;
    // Only alone in the folder: a quarantine or a restore under way (in this program or another)
    // holds it shared, and what it has written so far is no leftover. The next clean-up looks again.
    const FileDescriptor alone = lockFolder(LOCK_EX | LOCK_NB);
    if (!alone.isOpen()) {
        return said;
    }
    QSqlQuery rows(database->connection());
    if (!rows.exec(u"SELECT id, path, archive FROM quarantine"_s)) {
        *problem = u"the quarantine's database cannot be read: "_s + rows.lastError().text();
        return std::nullopt;
    }
    QSet<QString> named;
    QList<std::pair<qint64, QString>> lost;
    while (rows.next()) {
        const QString archive = rows.value(2).toString();
        named.insert(archive);
        struct stat status {};
        // A row that names no archive of the store's own (a changed database) has none.
        if (!isArchiveName(archive) ||
            (::fstatat(archiveDirectory.get(), QFile::encodeName(archive).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 &&
             errno == ENOENT)) {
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
    // Only names of the store's own shapes are looked at; anything else in the folder stays.
    QList<QByteArray> names;
    if (DIR* listing = ::fdopendir(::openat(archiveDirectory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
        while (const dirent* entry = ::readdir(listing)) {
            names.append(QByteArray(entry->d_name));
        }
        ::closedir(listing);
    }
    for (const QByteArray& file : std::as_const(names)) {
        const QString text = QString::fromLatin1(file);
        if (file.endsWith(".restoring") && isArchiveName(text.chopped(10))) {
            if (const QString left = removeAbandonedRestore(file); !left.isEmpty()) {
                said.append(u"An interrupted restore's partial copy (%1) was deleted."_s.arg(PathText::forText(left)));
            }
            continue;
        }
        const QString archive = file.endsWith(".partial") ? text.chopped(8) : text;
        if (isArchiveName(archive) && (file.endsWith(".partial") || !named.contains(archive)) &&
            ::unlinkat(archiveDirectory.get(), file.constData(), 0) == 0) {
            said.append(u"An unfinished quarantined copy (%1) was deleted; its original was never removed."_s.arg(text));
        }
    }
    return said;
}

QString QuarantineStore::removeAbandonedRestore(const QByteArray& noteName)
{
    // The note says in which scanned system and where the temporary was; only a name of the
    // temporary's own shape is removed, reached without following a link.
    QByteArray said(4096, '\0');
    {
        const FileDescriptor note(::openat(archiveDirectory.get(), noteName.constData(),
                                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        const ssize_t length = note.isOpen() ? ::read(note.get(), said.data(), size_t(said.size())) : -1;
        said.truncate(length > 0 ? length : 0);
    }
    ::unlinkat(archiveDirectory.get(), noteName.constData(), 0);
    const qsizetype newline = said.indexOf('\n');
    if (newline <= 0) {
        return QString();
    }
    const QString root = PathText::fromNative(said.left(newline));
    const QString path = PathText::fromNative(said.mid(newline + 1));
    static const QRegularExpression shape(u"/\\.quorvex-restore-[0-9a-f]{16}$"_s);
    if (!QDir::isAbsolutePath(root) || !shape.match(path).hasMatch()) {
        return QString();
    }
    const ScannedTree tree(root);
    const ScannedTree::Held held = tree.hold(path);
    if (!held.isHeld()) {
        return QString();
    }
    const ScannedTree::RemovalResult removed = ScannedTree::removeEntry(held.folder.get(), held.name, held.path);
    return removed.outcome == ScannedTree::Removal::Removed ? held.path : QString();
}

std::optional<QStringList> QuarantineStore::cleanUp(QString* problem)
{
    std::optional<QStringList> said = reconcile(problem);
    const std::optional<int> purged = said ? purge(problem) : std::nullopt;
    if (!purged) {
        return std::nullopt;
    }
    if (*purged > 0) {
        said->append((*purged == 1 ? u"1 quarantined item older than %2 days was deleted."_s
                                   : u"%1 quarantined items older than %2 days were deleted."_s.arg(*purged))
                         .replace(u"%2"_s, QString::number(currentLimits.retentionDays)));
    }
    return said;
}
