// Location rules: a file or folder by its location, a signature in a location's files.
#include "scan/RuleEvaluator.h"

#include "scan/IcuRegex.h"

using namespace Qt::StringLiterals;

void RuleEvaluator::scanareDupaLocatie(const Elemente& item)
{
    const QString location = getLocatia(item);
    if (item.areContinut && !location.isEmpty()) {
        const QStringList entries = iaFisiereScaneazaDupaContinut(location);
        if (entries.isEmpty()) {
            return;
        }
        inGuardedAccess([&] {
            for (const QString& entry : entries) {
                if (run->token.isCancelled()) {
                    return;
                }
                const QString file = entry.isEmpty() ? location : location + u'/' + entry;
                if (verificaFisier(file, item.areContinut)) {
                    adaugaDetectie(file, item.numeMalware);
                }
            }
        });
        return;
    }
    if (!location.isEmpty() && run->tree.status(location).exists) {
        adaugaDetectie(location, item.numeMalware);
    }
}

void RuleEvaluator::scanareObiectDupaLocatieSemnatura(const Elemente& item)
{
    const QString location = getLocatia(item);
    const QStringList entries = iaFisiereScaneazaDupaContinut(location);
    if (entries.isEmpty()) {
        return;
    }
    const auto testAndRecord = [&](const QString& file) {
        if (verificaFisier(file, item.areContinut)) {
            adaugaDetectie(file, item.numeMalware);
        }
    };

    if (item.numeFisier) {
        const std::unique_ptr<IcuRegex> pattern = IcuRegex::compile(*item.numeFisier);
        if (!pattern) {
            // A name that is not a valid pattern is the literal name of the file.
            inGuardedAccess([&] { testAndRecord(location + u'/' + *item.numeFisier); });
            return;
        }
        inGuardedAccess([&] {
            const IcuRegex::Budget budget;
            bool timedOut = false;
            for (const QString& entry : entries) {
                if (run->token.isCancelled()) {
                    return;
                }
                const IcuRegex::Match match = pattern->match(entry, &budget);
                if (match == IcuRegex::Match::TimedOut) {
                    // The rule's time is spent: what it did not look at is named, not called clean.
                    timedOut = true;
                    break;
                }
                if (match == IcuRegex::Match::Found) {
                    testAndRecord(location + u'/' + entry);
                }
            }
            if (timedOut) {
                run->problems.addTimedOut(item.numeMalware.value_or(QString()) + u": "_s + *item.numeFisier +
                                          u" in "_s + location);
            }
        });
        return;
    }
    inGuardedAccess([&] {
        for (const QString& entry : entries) {
            if (run->token.isCancelled()) {
                return;
            }
            testAndRecord(entry.isEmpty() ? location : location + u'/' + entry);
        }
    });
}
