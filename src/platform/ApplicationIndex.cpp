#include "platform/ApplicationIndex.h"

#include "base/FileContent.h"
#include "platform/InfoPlist.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The Info.plist of a bundle, bounded: a hostile bundle cannot make the index read without end.
std::optional<QByteArray> infoPlistOf(const ScannedTree& tree, const QString& bundle)
{
    const FileDescriptor file = tree.open(bundle + u"/Contents/Info.plist"_s, O_RDONLY | O_NONBLOCK);
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > InfoPlist::maximumSize) {
        return std::nullopt;
    }
    QString problem;
    return FileContent::readStream(file.get(), bundle, &problem, InfoPlist::maximumSize);
}

} // namespace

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
            const std::optional<QByteArray> bytes = infoPlistOf(tree, bundle);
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
