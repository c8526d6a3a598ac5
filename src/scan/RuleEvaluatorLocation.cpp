// Location rules: a file or folder by its location, a signature in a location's files.
#include "scan/RuleEvaluator.h"

using namespace Qt::StringLiterals;

void RuleEvaluator::scanLocation(const RuleItem& item)
{
    const QString location = locationOf(item);
    if (item.signature && !location.isEmpty()) {
        const QStringList files = entryPaths(location);
        if (!files.isEmpty()) {
            inGuardedAccess([&] { testFiles(files, item.signature, true, item.threatName, location); });
        }
        return;
    }
    if (!location.isEmpty() && run->tree.status(location).exists) {
        addDetection(location, item.threatName);
    }
}

QStringList RuleEvaluator::namedFiles(const RuleItem& item, const QString& location, const QStringList& entries)
{
    QStringList files;
    if (item.fileName) {
        const std::unique_ptr<IcuRegex> pattern = IcuRegex::compile(*item.fileName);
        if (!pattern) {
            // A name that is not a valid pattern is the literal name of the file.
            files.append(location + u'/' + *item.fileName);
        } else {
            const IcuRegex::Budget budget;
            for (const QString& entry : entries) {
                if (matches(*pattern, entry, budget, item)) {
                    files.append(location + u'/' + entry);
                }
                if (run->token.isCancelled() || reportedTimeOut) {
                    break;
                }
            }
        }
    } else {
        for (const QString& entry : entries) {
            files.append(entry.isEmpty() ? location : location + u'/' + entry);
        }
    }
    return files;
}

void RuleEvaluator::scanLocationForSignature(const RuleItem& item)
{
    const QString location = locationOf(item);
    if (!item.fileName) {
        // Every entry of the location: the list (and its answers) other rules there share.
        const QStringList files = entryPaths(location);
        if (!files.isEmpty()) {
            inGuardedAccess([&] { testFiles(files, item.signature, true, item.threatName, location); });
        }
        return;
    }
    const QStringList entries = filesToSearch(location);
    if (entries.isEmpty()) {
        return;
    }
    const QStringList files = namedFiles(item, location, entries);
    if (!files.isEmpty()) {
        inGuardedAccess([&] { testFiles(files, item.signature, true, item.threatName); });
    }
}

void RuleEvaluator::scanLocationWithYara(const RuleItem& item)
{
    // A rule text that did not compile was named when the pass began.
    const std::optional<std::uint32_t> source =
        contents && item.signature ? contents->yaraSourceOf(item.signature->toUtf8()) : std::nullopt;
    const QString location = source ? locationOf(item) : QString();
    const QStringList entries = location.isEmpty() ? QStringList() : filesToSearch(location);
    if (entries.isEmpty()) {
        return;
    }
    const QStringList files = item.fileName ? namedFiles(item, location, entries) : entryPaths(location);
    if (files.isEmpty()) {
        return;
    }
    inGuardedAccess([&] {
        // The answers of a whole folder are kept for the pass, as for signatures.
        const auto answers = contents->answersFor(item.fileName ? location + u'\n' + *item.fileName : location,
                                                  run->tree, files, true, &run->token, true);
        if (!answers) {
            return;
        }
        for (qsizetype i = 0; i < files.size(); ++i) {
            switch (ContentIndex::yaraMatch(answers->at(std::size_t(i)), *source)) {
            case FileContent::Match::Found:
                run->problems.addLocationRead();
                addDetection(files.at(i), item.threatName);
                break;
            case FileContent::Match::Unreadable:
                run->problems.addUnreadable(files.at(i));
                break;
            case FileContent::Match::NotFound:
                run->problems.addLocationRead();
                break;
            }
        }
    });
}
