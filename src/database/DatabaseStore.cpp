/*
 * Lays out and maintains the database store under the Documents folder. Every folder path is built
 * from root(), and every folder is reached through openOwnFolder, which walks down from the root
 * refusing links. Start-up steps copy shipped resources only where a file is missing. Update steps
 * copy files from the work folder over the installed ones. Every file is written through
 * FileContent::writeAtomically, and each step reports through a Result rather than stopping the
 * others.
 */
#include "database/DatabaseStore.h"

#include "base/FileContent.h"
#include "platform/ScannedTree.h"
#include "base/SystemLocations.h"
#include "platform/ShippedData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The order matters: installEngineDatabase writes the first form a source provides, so .cvd wins
// over .cud when both are offered.
const QStringList engineTypes{u"cvd"_s, u"cud"_s};

} // namespace

DatabaseStore::DatabaseStore(QString documentsFolder, ShippedData shippedData)
    : documents(std::move(documentsFolder))
    , shipped(std::move(shippedData))
{}

DatabaseStore DatabaseStore::of(const Environment& environment)
{
    return DatabaseStore(environment.documentsFolder, ShippedData(environment.dataFolder));
}

DatabaseStore DatabaseStore::of(const ScanContext& context)
{
    return of(context.process);
}

// cleanPath turns "/home/u/Documents/" into "/home/u/Documents", so the folder paths built on it
// never hold a double slash and compare cleanly in openOwnFolder; an empty folder name stays
// empty.
QString DatabaseStore::root() const
{
    return QDir::cleanPath(documents);
}

QString DatabaseStore::malwareFolder() const
{
    return root() + u"/Varo/malwareBase"_s;
}

QString DatabaseStore::engineFolder() const
{
    return root() + u"/Varo/malwareCVD"_s;
}

QString DatabaseStore::hashFolder() const
{
    return root() + u"/Varo/hash"_s;
}

QString DatabaseStore::yaraFolder() const
{
    return root() + u"/Varo/yara"_s;
}

QString DatabaseStore::liveFolder() const
{
    return root() + u"/Varo/LiveDetection"_s;
}

QString DatabaseStore::certsFolder() const
{
    return root() + u"/Varo/Certs"_s;
}

QString DatabaseStore::bundleFolder() const
{
    return root() + u"/Varo/Bundle"_s;
}

QString DatabaseStore::workFolder() const
{
    return root() + u"/temporaryFolder"_s;
}

QString DatabaseStore::malwareDatabase() const
{
    return malwareFolder() + u"/malware.db"_s;
}

QString DatabaseStore::hashFile() const
{
    return hashFolder() + u"/hash.check"_s;
}

QString DatabaseStore::liveDatabase() const
{
    return liveFolder() + u"/live.db"_s;
}

QString DatabaseStore::certsDatabase() const
{
    return certsFolder() + u"/certs.db"_s;
}

QString DatabaseStore::bundleDatabase() const
{
    return bundleFolder() + u"/bundle.db"_s;
}

// The seven steps sit in a braced list, so every step has already run, left to right, before the
// loop reads any result. A failing step never stops a later one. An empty list means every step
// succeeded.
QStringList DatabaseStore::installAtStartup() const
{
    // Without a home of its own the Documents folder would be "/Documents": nothing is written.
    if (documents.isEmpty() || QFileInfo(root()).path() == u"/"_s) {
        return {u"there is no home folder (HOME is not set) to keep the database store in"_s};
    }
    QStringList problems;
    for (const Result& step : {installRuleDatabase(), makeWorkFolder(), installVersionMarker(), installEngineDatabases(),
                               installLiveList(), installCertificateList(), installBundleList()}) {
        if (!step) {
            problems.append(step.reason());
        }
    }
    return problems;
}

// Works by descriptors, not paths: after the root, each name is opened relative to its parent's
// descriptor, so nothing swapped in along a path string can redirect the walk.
FileDescriptor DatabaseStore::openOwnFolder(const QString& folder, QString* problem) const
{
    // Every failure returns a closed descriptor and, when the caller asked, the reason.
    const auto fail = [&](const QString& why) {
        if (problem) {
            *problem = why;
        }
        return FileDescriptor();
    };
    const QString base = root();
    const QString clean = QDir::cleanPath(folder);
    // The added '/' keeps a sibling such as "/h/Documents2" from passing as a folder under the
    // base "/h/Documents".
    if (clean != base && !clean.startsWith(base + u'/')) {
        return fail(u"%1 is not a folder of the database store"_s.arg(folder));
    }
    // The Documents folder itself is the user's, and may be a link to another disk.
    if (!QFileInfo(base).isDir() && !QDir().mkpath(base)) {
        return fail(u"cannot create the folder %1"_s.arg(base));
    }
    // The base is opened without O_NOFOLLOW, so a Documents folder that is a link is followed;
    // only the names below it are checked.
    FileDescriptor current(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.isOpen()) {
        return fail(u"cannot open the folder %1: %2"_s.arg(base, QString::fromLocal8Bit(std::strerror(errno))));
    }
    QString reached = base;
    // With base "/h/D" and folder "/h/D/Varo/hash", the pieces are "Varo" and "hash". The store
    // root itself has no pieces and returns the root's descriptor.
    for (const QString& piece : clean.mid(base.size()).split(u'/', Qt::SkipEmptyParts)) {
        reached += u'/' + piece;
        const QByteArray name = QFile::encodeName(piece);
        // Each name gets at most two opens: one to find it, and one after making it.
        for (int attempt = 0;; ++attempt) {
            FileDescriptor next(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.isOpen()) {
                current = std::move(next);
                break;
            }
            const int error = errno;
            // Only a missing entry (ENOENT), a link (ELOOP) or a non-folder (ENOTDIR) is repaired,
            // and only on the first attempt. Any other error, or a second failure, ends the walk.
            if (attempt > 0 || (error != ENOENT && error != ELOOP && error != ENOTDIR)) {
                return fail(u"cannot open the folder %1: %2"_s.arg(reached, QString::fromLocal8Bit(std::strerror(error))));
            }
            // A link, a file or a pipe where the folder belongs goes as an entry; the folder is
            // made in its place.
            if (error != ENOENT && ::unlinkat(current.get(), name.constData(), 0) != 0 && errno != ENOENT) {
                return fail(u"%1 is in the way of the database folder and cannot be removed: %2"_s.arg(
                    reached, QString::fromLocal8Bit(std::strerror(errno))));
            }
            // EEXIST is accepted because the folder may have been made between the open and here.
            // The next open then checks whatever stands there.
            if (::mkdirat(current.get(), name.constData(), 0777) != 0 && errno != EEXIST) {
                return fail(u"cannot create the folder %1: %2"_s.arg(reached, QString::fromLocal8Bit(std::strerror(errno))));
            }
        }
    }
    return current;
}

Result DatabaseStore::ensureFolder(const QString& folder) const
{
    QString problem;
    return openOwnFolder(folder, &problem).isOpen() ? Result::success() : Result::failure(problem);
}

// Reasons from single entries are not kept; the failure names every entry still left, joined with
// ", ".
Result DatabaseStore::removeFromWorkFolder(const QStringList& names) const
{
    QString problem;
    const FileDescriptor work = openOwnFolder(workFolder(), &problem);
    if (!work.isOpen()) {
        return Result::failure(problem);
    }
    QStringList left;
    for (const QString& name : names) {
        const ScannedTree::RemovalResult removal =
            ScannedTree::removeEntry(work.get(), QFile::encodeName(name), workFolder() + u'/' + name);
        // An entry that was already gone counts as removed, so clearing twice is no failure.
        if (removal.outcome != ScannedTree::Removal::Removed && removal.outcome != ScannedTree::Removal::Vanished) {
            left.append(name);
        }
    }
    return left.isEmpty() ? Result::success()
                          : Result::failure(u"%1 could not be removed from %2"_s.arg(left.join(u", "_s), workFolder()));
}

Result DatabaseStore::installMissingResource(const QString& folder, const QString& name, const QString& type) const
{
    if (Result made = ensureFolder(folder); !made) {
        return made;
    }
    // For example, the folder ".../Varo/hash" with "hash" and "check" gives
    // ".../Varo/hash/hash.check".
    const QString target = folder + u'/' + name + u'.' + type;
    // What is installed stays: a database an update brought is newer than the shipped one.
    if (QFileInfo::exists(target)) {
        return Result::success();
    }
    const std::optional<QByteArray> data = shipped.contentsOfResource(name, type);
    if (!data) {
        // The message names the data folder, or "the installation" when ShippedData has no folder.
        return Result::failure(u"the shipped database %1.%2 is missing from %3"_s.arg(
            name, type, shipped.dataFolder().isEmpty() ? u"the installation"_s : shipped.dataFolder()));
    }
    return FileContent::writeAtomically(target, *data);
}

// When the source provides neither form, the installed files are left untouched and this still
// succeeds.
Result DatabaseStore::installEngineDatabase(const QString& name, const EngineSource& source) const
{
    if (Result own = ensureFolder(engineFolder()); !own) {
        return own;
    }
    // For "daily", asks for "daily.cvd" and then "daily.cud", and writes only the first one that
    // comes back.
    for (const QString& type : engineTypes) {
        const std::optional<QByteArray> data = source(name + u'.' + type);
        if (!data) {
            continue;
        }
        if (Result written = FileContent::writeAtomically(engineFolder() + u'/' + name + u'.' + type, *data); !written) {
            return written;
        }
        // The other form goes after the new one is written, so a failed write never leaves the
        // name with no signature file.
        for (const QString& other : engineTypes) {
            const QString stale = engineFolder() + u'/' + name + u'.' + other;
            if (other != type && QFileInfo::exists(stale) && !QFile::remove(stale)) {
                return Result::failure(u"cannot remove the replaced engine database %1"_s.arg(stale));
            }
        }
        return Result::success();
    }
    return Result::success();
}

Result DatabaseStore::installRuleDatabase() const
{
    return installMissingResource(malwareFolder(), u"malware"_s, u"db"_s);
}

Result DatabaseStore::makeWorkFolder() const
{
    return ensureFolder(workFolder());
}

Result DatabaseStore::installVersionMarker() const
{
    return installMissingResource(hashFolder(), u"hash"_s, u"check"_s);
}

Result DatabaseStore::installEngineDatabases() const
{
    if (Result made = ensureFolder(engineFolder()); !made) {
        return made;
    }
    // Splits at the last dot, so "daily.cud" asks the shipped data for "daily" of type "cud".
    const EngineSource fromShipped = [this](const QString& fileName) {
        const qsizetype dot = fileName.lastIndexOf(u'.');
        return shipped.contentsOfResource(fileName.left(dot), fileName.mid(dot + 1));
    };
    for (const QString& name : {u"main"_s, u"daily"_s, u"bytecode"_s}) {
        // Either form counts as installed, so an installed daily.cud keeps a shipped daily.cvd
        // from being added beside it.
        const bool installed = std::any_of(engineTypes.cbegin(), engineTypes.cend(), [&](const QString& type) {
            return QFileInfo::exists(engineFolder() + u'/' + name + u'.' + type);
        });
        if (installed) {
            continue;
        }
        // Not every engine database is shipped (there is no bytecode set); the main one is.
        if (name == u"main"_s && shipped.pathForResource(name, u"cvd"_s).isEmpty() &&
            shipped.pathForResource(name, u"cud"_s).isEmpty()) {
            return Result::failure(u"the shipped engine database main.cvd is missing"_s);
        }
        // A set that is not shipped gives the source nothing, and installEngineDatabase then
        // succeeds without writing.
        if (Result written = installEngineDatabase(name, fromShipped); !written) {
            return written;
        }
    }
    return Result::success();
}

Result DatabaseStore::installLiveList() const
{
    return installMissingResource(liveFolder(), u"live"_s, u"db"_s);
}

Result DatabaseStore::installCertificateList() const
{
    return installMissingResource(certsFolder(), u"certs"_s, u"db"_s);
}

Result DatabaseStore::installBundleList() const
{
    return installMissingResource(bundleFolder(), u"bundle"_s, u"db"_s);
}

// The work-folder file is copied, not moved; it stays where it is until the work folder is
// cleared.
Result DatabaseStore::installFromWorkFolder(const QString& fileName, const QString& destination) const
{
    const QString source = workFolder() + u'/' + fileName;
    if (!QFileInfo::exists(source)) {
        return Result::success();
    }
    QString problem;
    // The whole file is read into memory before anything is written, so a read failure leaves the
    // installed file as it was.
    const std::optional<QByteArray> data = FileContent::readAll(source, &problem);
    if (!data) {
        return Result::failure(problem);
    }
    // Never written through a link planted where the store's folder belongs.
    if (Result own = ensureFolder(QFileInfo(destination).path()); !own) {
        return own;
    }
    return FileContent::writeAtomically(destination, *data);
}

Result DatabaseStore::updateRuleDatabase() const
{
    return installFromWorkFolder(u"malware.db"_s, malwareDatabase());
}

Result DatabaseStore::updateEngineDatabases() const
{
    // The main signature file is never replaced by an update.
    const EngineSource work = [this](const QString& fileName) {
        // readAll is called without a problem pointer: an absent file gives nothing, and that form
        // is simply skipped.
        return FileContent::readAll(workFolder() + u'/' + fileName);
    };
    // A failure on daily returns before bytecode is touched.
    if (Result daily = installEngineDatabase(u"daily"_s, work); !daily) {
        return daily;
    }
    return installEngineDatabase(u"bytecode"_s, work);
}

Result DatabaseStore::updateVersionMarker() const
{
    return installFromWorkFolder(u"hash.check"_s, hashFile());
}

Result DatabaseStore::updateLiveList() const
{
    return installFromWorkFolder(u"live.db"_s, liveDatabase());
}

Result DatabaseStore::updateCertificateList() const
{
    return installFromWorkFolder(u"certs.db"_s, certsDatabase());
}

Result DatabaseStore::updateBundleList() const
{
    return installFromWorkFolder(u"bundle.db"_s, bundleDatabase());
}
