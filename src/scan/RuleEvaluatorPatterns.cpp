// Pattern and content rules: names and folders selected by patterns in a location.
#include "scan/RuleEvaluator.h"

using namespace Qt::StringLiterals;

namespace {

// What is left of `path` once every occurrence of `location` is taken out, without its last
// component: the relative parent path that the second pattern of type 6 is matched against.
QString relativeParent(QString path, const QString& location)
{
    if (!location.isEmpty()) {
        path.remove(location);
    }
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        return QString();
    }
    return slash == 0 ? u"/"_s : path.left(slash);
}

} // namespace

void RuleEvaluator::scanNamesByPattern(const RuleItem& item)
{
    const QString location = locationOf(item);
    const QStringList entries = filesToSearch(location);
    if (entries.isEmpty() || !item.fileName) {
        return;
    }
    const std::unique_ptr<IcuRegex> pattern = IcuRegex::compile(*item.fileName);
    if (!pattern) {
        return;
    }
    // Names alone, files and folders alike: nothing is read.
    const IcuRegex::Budget budget;
    for (const QString& entry : entries) {
        if (matches(*pattern, entry, budget, item)) {
            addDetection(location + u'/' + entry, item.threatName);
        }
        if (run->token.isCancelled() || reportedTimeOut) {
            return;
        }
    }
}

void RuleEvaluator::scanSelectedFoldersForSignature(const RuleItem& item)
{
    const QString location = locationOf(item);
    const IcuRegex::Budget budget;
    for (const QString& folder : selectedFolders(item, location, budget)) {
        // Only what is directly inside the folder; its subfolders cannot hold the signature.
        QStringList files;
        for (const QString& entry : filesToSearch(folder)) {
            files.append(folder + u'/' + entry);
        }
        inGuardedAccess([&] { testFiles(files, item.signature, true, item.threatName, u"inside:"_s + folder); });
        if (run->token.isCancelled()) {
            return;
        }
    }
}

void RuleEvaluator::scanAllFilesOfSelectedFolders(const RuleItem& item)
{
    const QString location = locationOf(item);
    const IcuRegex::Budget budget;
    for (const QString& folder : selectedFolders(item, location, budget)) {
        const QStringList files = allFilesBelow(folder);
        inGuardedAccess([&] { testFiles(files, item.signature, false, item.threatName, u"below:"_s + folder); });
        if (run->token.isCancelled()) {
            return;
        }
    }
}

void RuleEvaluator::scanByTwoPatterns(const RuleItem& item)
{
    const QString location = locationOf(item);
    const IcuRegex::Budget budget;
    for (const QString& folder : selectedFolders(item, location, budget)) {
        const QStringList files = allFilesBelow(folder);
        if (files.isEmpty() || !item.subRegex) {
            continue;
        }
        const std::unique_ptr<IcuRegex> structure = IcuRegex::compile(*item.subRegex);
        if (!structure) {
            continue;
        }
        // The folder structure alone: no content is read.
        for (const QString& file : files) {
            if (matches(*structure, relativeParent(file, location), budget, item)) {
                addDetection(file, item.threatName);
            }
            if (run->token.isCancelled() || reportedTimeOut) {
                return;
            }
        }
    }
}
