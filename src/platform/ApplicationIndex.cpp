#include "platform/ApplicationIndex.h"

#include "platform/InfoPlist.h"

using namespace Qt::StringLiterals;

ApplicationIndex::ApplicationIndex(const SystemLocations& locations, const ScannedTree& tree)
{
    QStringList folders{locations.underRoot(u"/Applications"_s), locations.underRoot(u"/Applications/Utilities"_s),
                        locations.underRoot(u"/System/Applications"_s)};
    const QString home = locations.realHomeOnDisk();
    if (!home.isEmpty()) {
        folders.append(home + u"/Applications"_s);
    }
    for (const QString& folder : std::as_const(folders)) {
        const QStringList names = tree.names(folder).value_or(QStringList());
        for (const QString& name : names) {
            if (!name.endsWith(u".app"_s)) {
                continue;
            }
            const QString bundle = folder + u'/' + name;
            const std::optional<QByteArray> bytes = InfoPlist::bytesOf(tree, bundle);
            const std::optional<InfoPlist> info = bytes ? InfoPlist::parse(*bytes) : std::nullopt;
            if (!info) {
                continue;
            }
            const qsizetype index = all.size();
            all.append(Application{bundle, info->bundleIdentifier(), name.chopped(4)});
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
    const auto found = byName.constFind(name.endsWith(u".app"_s) ? name.chopped(4) : name);
    return found == byName.cend() ? QString() : all.at(*found).path;
}
