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

void RuleEvaluator::scanareDupaRegexLocatie(const RuleItem& item)
{
    const QString location = getLocatia(item);
    const QStringList entries = iaFisiereScaneazaDupaContinut(location);
    if (entries.isEmpty() || !item.numeFisier) {
        return;
    }
    const std::unique_ptr<IcuRegex> pattern = IcuRegex::compile(*item.numeFisier);
    if (!pattern) {
        return;
    }
    // Names alone, files and folders alike: nothing is read.
    const IcuRegex::Budget budget;
    for (const QString& entry : entries) {
        if (matches(*pattern, entry, budget, item)) {
            adaugaDetectie(location + u'/' + entry, item.numeMalware);
        }
        if (run->token.isCancelled() || reportedTimeOut) {
            return;
        }
    }
}

void RuleEvaluator::semnaturaInLocatieCuUnRegex(const RuleItem& item)
{
    const QString location = getLocatia(item);
    const IcuRegex::Budget budget;
    for (const QString& folder : selectedFolders(item, location, budget)) {
        // Only what is directly inside the folder; its subfolders cannot hold the signature.
        QStringList files;
        for (const QString& entry : iaFisiereScaneazaDupaContinut(folder)) {
            files.append(folder + u'/' + entry);
        }
        inGuardedAccess([&] { testFiles(files, item.areContinut, true, item.numeMalware); });
        if (run->token.isCancelled()) {
            return;
        }
    }
}

void RuleEvaluator::scaneazaToateFisiereleDinLocatieCuRegex(const RuleItem& item)
{
    const QString location = getLocatia(item);
    const IcuRegex::Budget budget;
    for (const QString& folder : selectedFolders(item, location, budget)) {
        const QStringList files = iaToateFisiereleDinFolder(folder);
        inGuardedAccess([&] { testFiles(files, item.areContinut, false, item.numeMalware); });
        if (run->token.isCancelled()) {
            return;
        }
    }
}

void RuleEvaluator::locatieCuMultipleRegexuri(const RuleItem& item)
{
    const QString location = getLocatia(item);
    const IcuRegex::Budget budget;
    for (const QString& folder : selectedFolders(item, location, budget)) {
        const QStringList files = iaToateFisiereleDinFolder(folder);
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
                adaugaDetectie(file, item.numeMalware);
            }
            if (run->token.isCancelled() || reportedTimeOut) {
                return;
            }
        }
    }
}
