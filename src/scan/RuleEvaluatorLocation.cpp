// Location rules: a file or folder by its location, a signature in a location's files.
#include "scan/RuleEvaluator.h"

using namespace Qt::StringLiterals;

void RuleEvaluator::scanareDupaLocatie(const RuleItem& item)
{
    const QString location = getLocatia(item);
    if (item.areContinut && !location.isEmpty()) {
        QStringList files;
        for (const QString& entry : iaFisiereScaneazaDupaContinut(location)) {
            files.append(entry.isEmpty() ? location : location + u'/' + entry);
        }
        if (!files.isEmpty()) {
            inGuardedAccess([&] { testFiles(files, item.areContinut, true, item.numeMalware); });
        }
        return;
    }
    if (!location.isEmpty() && run->tree.status(location).exists) {
        adaugaDetectie(location, item.numeMalware);
    }
}

void RuleEvaluator::scanareObiectDupaLocatieSemnatura(const RuleItem& item)
{
    const QString location = getLocatia(item);
    const QStringList entries = iaFisiereScaneazaDupaContinut(location);
    if (entries.isEmpty()) {
        return;
    }
    QStringList files;
    if (item.numeFisier) {
        const std::unique_ptr<IcuRegex> pattern = IcuRegex::compile(*item.numeFisier);
        if (!pattern) {
            // A name that is not a valid pattern is the literal name of the file.
            files.append(location + u'/' + *item.numeFisier);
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
    if (!files.isEmpty()) {
        inGuardedAccess([&] { testFiles(files, item.areContinut, true, item.numeMalware); });
    }
}
