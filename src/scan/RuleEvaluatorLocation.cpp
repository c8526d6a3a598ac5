// Location rules: a file or folder by its location, a signature in a location's files.
#include "scan/RuleEvaluator.h"

using namespace Qt::StringLiterals;

void RuleEvaluator::scanLocation(const RuleItem& item)
{
    const QString location = locationOf(item);
    if (item.signature && !location.isEmpty()) {
        QStringList files;
        for (const QString& entry : filesToSearch(location)) {
            files.append(entry.isEmpty() ? location : location + u'/' + entry);
        }
        if (!files.isEmpty()) {
            inGuardedAccess([&] { testFiles(files, item.signature, true, item.threatName); });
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
    const QStringList files = namedFiles(item, location, entries);
    if (files.isEmpty()) {
        return;
    }
    inGuardedAccess([&] {
        contents->readAhead(run->tree, files, true, &run->token, true);
        for (const QString& path : files) {
            if (run->token.isCancelled()) {
                return;
            }
            switch (contents->testYara(run->tree, path, *source, true, &run->token)) {
            case FileContent::Match::Found:
                run->problems.addLocationRead();
                addDetection(path, item.threatName);
                break;
            case FileContent::Match::Unreadable:
                run->problems.addUnreadable(path);
                break;
            case FileContent::Match::NotFound:
                run->problems.addLocationRead();
                break;
            }
        }
    });
}
