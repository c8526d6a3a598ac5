/*
 * Builds the list of installed applications once, in the constructor, and only answers lookups
 * afterwards. The constructor lists each application folder through the scanned tree, reads the
 * Info.plist of every entry ending in ".app", and appends each bundle that parses to the list. Two
 * hashes map a bundle identifier or a name to that bundle's position in the list. Folders and
 * bundles that fail to read go to the unreadable list instead.
 */
#include "platform/ApplicationIndex.h"

#include "platform/InfoPlist.h"

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

ApplicationIndex::ApplicationIndex(const SystemLocations& locations, const ScannedTree& tree)
{
    // Folder order decides which bundle wins a duplicate identifier or name, since only the first
    // one indexed is kept.
    QStringList folders{locations.underRoot(u"/Applications"_s), locations.underRoot(u"/Applications/Utilities"_s),
                        locations.underRoot(u"/System/Applications"_s)};
    const QString home = locations.realHomeOnDisk();
    if (!home.isEmpty()) {
        folders.append(home + u"/Applications"_s);
    }
    for (const QString& folder : std::as_const(folders)) {
        int error = 0;
        const std::optional<QStringList> names = tree.names(folder, &error);
        if (!names) {
            // A folder that is not there holds no applications; one that is there unread may.
            if (error != ENOENT && error != ENOTDIR) {
                notRead.append(Unreadable{folder, QString::fromLocal8Bit(std::strerror(error))});
            }
            continue;
        }
        for (const QString& name : *names) {
            if (!name.endsWith(u".app"_s)) {
                continue;
            }
            const QString bundle = folder + u'/' + name;
            QString problem;
            const std::optional<QByteArray> bytes = InfoPlist::bytesOf(tree, bundle, &problem);
            const std::optional<InfoPlist> info = bytes ? InfoPlist::parse(*bytes, &problem) : std::nullopt;
            if (!info) {
                // A bundle without an Info.plist is no application; one whose list cannot be
                // read, or is refused, is named: it may be exactly what a rule looks for.
                if (!problem.isEmpty()) {
                    notRead.append(Unreadable{bundle, problem});
                }
                continue;
            }
            const qsizetype index = all.size();
            // The stored name drops the ".app" suffix, so "Editor.app" is stored as "Editor".
            all.append(Application{bundle, info->bundleIdentifier(), name.chopped(4)});
            // Bundles without an identifier are still listed but cannot be found by identifier.
            if (!all.last().bundleIdentifier.isEmpty() && !byIdentifier.contains(all.last().bundleIdentifier)) {
                byIdentifier.insert(all.last().bundleIdentifier, index);
            }
            if (!byName.contains(all.last().name)) {
                byName.insert(all.last().name, index);
            }
        }
    }
}

QString ApplicationIndex::URLForApplicationWithBundleIdentifier(const QString& bundleIdentifier) const
{
    const auto found = byIdentifier.constFind(bundleIdentifier);
    return found == byIdentifier.cend() ? QString() : all.at(*found).path;
}

QString ApplicationIndex::fullPathForApplication(const QString& name) const
{
    // A trailing ".app" is removed to match the stored names, so "Editor" and "Editor.app" find
    // the same bundle; an unknown name gives an empty string.
    const auto found = byName.constFind(name.endsWith(u".app"_s) ? name.chopped(4) : name);
    return found == byName.cend() ? QString() : all.at(*found).path;
}
