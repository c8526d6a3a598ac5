// Locations of rule items, the operations every evaluator shares, and the location rules.
#include "scan/ScnAlgos.h"

#include "base/FileContent.h"
#include "base/SystemLocations.h"
#include "base/UserDefaults.h"
#include "platform/AppSandboxFileAccess.h"
#include "scan/IcuRegex.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Lists the names directly inside `folder`, hidden and system entries included, without descending
// into subfolders and without "." and "..". A folder that is missing or cannot be read gives an
// empty list.
QStringList namesInside(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    return names;
}

} // namespace

// The real home folder passed through `underRoot`. An unknown home gives an empty string, which
// every caller treats as having no location.
QString ScnAlgos::pathAcasa() const
{
    const QString home = SystemLocations::realHome();
    return home.isEmpty() ? QString() : SystemLocations::underRoot(home);
}

// The whole disk is the permitted root only when the user default `permisWholeHDD` is exactly
// "Permis". Any other value, or none, limits access to the home folder.
QString ScnAlgos::permisiuneLocatie() const
{
    if (UserDefaults::stringForKey(u"permisWholeHDD"_s) == u"Permis"_s) {
        return SystemLocations::underRoot(u"/"_s);
    }
    return pathAcasa();
}

QString ScnAlgos::getLocatia(const Elemente& item) const
{
    // An item without a location names nothing: never its base folder, which a later
    // remove-all would delete.
    if (!item.path || item.path->isEmpty()) {
        return QString();
    }
    const QString& path = *item.path;
    // `catrePath` picks the base of the path: 1 is from the root, 0 is inside home, and 2 is
    // inside a Firefox profile. Any other value gives no location. For example, with home
    // "/Users/a" and `catrePath` 0, the path "Library/X" becomes "/Users/a/Library/X".
    switch (item.catrePath) {
    case 1:
        return SystemLocations::underRoot(path);
    case 0: {
        const QString home = pathAcasa();
        return home.isEmpty() ? QString() : QDir::cleanPath(home) + u'/' + path;
    }
    case 2: {
        const QString home = pathAcasa();
        if (home.isEmpty()) {
            return QString();
        }
        const QString profiles = QDir::cleanPath(home) + u"/Library/Application Support/Firefox/Profiles/"_s;
        const QStringList names = namesInside(profiles);
        // With no Profiles folder, or an empty one, there is no location at all rather than the
        // Profiles folder itself.
        if (names.isEmpty()) {
            return QString();
        }
        // The last profile listed is the one the rule looks in.
        return profiles + names.last() + u'/' + path;
    }
    default:
        return QString();
    }
}

// There are three results. An empty or missing path gives an empty list. A file gives one empty
// name, which callers read as "the location itself". A folder gives the names inside it, read
// under guarded access; they stay empty when that access cannot be had.
QStringList ScnAlgos::iaFisiereScaneazaDupaContinut(const QString& path) const
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        return {};
    }
    if (!info.isDir()) {
        return {QString()};
    }
    QStringList names;
    inGuardedAccess([&] { names = namesInside(path); });
    return names;
}

// An item with no signature, or an empty one, never matches by content. Otherwise the signature's
// UTF-8 bytes are searched for in the file.
bool ScnAlgos::verificaFisier(const QString& path, const std::optional<QString>& signature)
{
    if (!signature || signature->isEmpty()) {
        return false;
    }
    return FileContent::contains(path, signature->toUtf8());
}

bool ScnAlgos::verificaUnRegex(const QString& pattern)
{
    return IcuRegex::compile(pattern) != nullptr;
}

void ScnAlgos::adaugaDetectie(const QString& path, const std::optional<QString>& name)
{
    gasitiVirusi.append(path, name.value_or(QString()));
}

// Returns false without running `work` when there is no permitted root. Otherwise it persists the
// permission for the root before asking for access to it, and returns what the access call
// returns.
bool ScnAlgos::inGuardedAccess(const std::function<void()>& work) const
{
    const QString root = permisiuneLocatie();
    if (root.isEmpty()) {
        return false;
    }
    const auto access = AppSandboxFileAccess::fileAccess();
    access->persistPermissionPath(root);
    return access->accessFilePath(root, true, work);
}

// With a content signature, each entry from `iaFisiereScaneazaDupaContinut` is tested in its own
// guarded access and each match is recorded. Without one, the location merely existing counts as a
// detection.
void ScnAlgos::scanareDupaLocatie(const Elemente& item)
{
    const QString location = getLocatia(item);
    if (item.areContinut && !location.isEmpty()) {
        const QStringList entries = iaFisiereScaneazaDupaContinut(location);
        for (const QString& entry : entries) {
            inGuardedAccess([&] {
                const QString file = entry.isEmpty() ? location : location + u'/' + entry;
                if (verificaFisier(file, item.areContinut)) {
                    adaugaDetectie(file, item.numeMalware);
                }
            });
        }
        return;
    }
    // An item that has content but no location also reaches this point, and records nothing here.
    if (!location.isEmpty() && QFileInfo::exists(location)) {
        adaugaDetectie(location, item.numeMalware);
    }
}

// Unlike `scanareDupaLocatie`, this never counts mere existence. An item without `areContinut`
// records nothing, because `verificaFisier` rejects it.
void ScnAlgos::scanareObiectDupaLocatieSemnatura(const Elemente& item)
{
    const QString location = getLocatia(item);
    const QStringList entries = iaFisiereScaneazaDupaContinut(location);
    // A missing location gives no entries, so nothing is tested.
    if (entries.isEmpty()) {
        return;
    }
    const auto testAndRecord = [&](const QString& file) {
        if (verificaFisier(file, item.areContinut)) {
            adaugaDetectie(file, item.numeMalware);
        }
    };

    // With a file name, only that name is tested; without one, every entry is tested as in
    // `scanareDupaLocatie`.
    if (item.numeFisier) {
        if (const auto pattern = IcuRegex::compile(*item.numeFisier)) {
            for (const QString& entry : entries) {
                if (pattern->matches(entry)) {
                    inGuardedAccess([&] { testAndRecord(location + u'/' + entry); });
                }
            }
        } else {
            // A name that is not a valid pattern is the literal name of the file.
            inGuardedAccess([&] { testAndRecord(location + u'/' + *item.numeFisier); });
        }
        return;
    }
    for (const QString& entry : entries) {
        inGuardedAccess([&] { testAndRecord(entry.isEmpty() ? location : location + u'/' + entry); });
    }
}
