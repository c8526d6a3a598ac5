#include "scan/ScanProblems.h"

namespace {

void addOnce(QStringList& list, const QString& text)
{
    if (!list.contains(text)) {
        list.append(text);
    }
}

} // namespace

void ScanProblems::addRefused(const QString& folder)
{
    QMutexLocker lock(&mutex);
    addOnce(gathered.refused, folder);
}

void ScanProblems::addUnreadable(const QString& path)
{
    QMutexLocker lock(&mutex);
    if (!unreadableSeen.contains(path)) {
        unreadableSeen.insert(path);
        gathered.unreadable.append(path);
    }
}

void ScanProblems::addTimedOut(const QString& rule)
{
    QMutexLocker lock(&mutex);
    addOnce(gathered.timedOut, rule);
}

void ScanProblems::addSkipped(const QString& folder)
{
    QMutexLocker lock(&mutex);
    addOnce(gathered.skipped, folder);
}

void ScanProblems::addBrokenDatabase(const QString& reason)
{
    QMutexLocker lock(&mutex);
    addOnce(gathered.brokenDatabases, reason);
}

void ScanProblems::addLocationRead()
{
    QMutexLocker lock(&mutex);
    ++gathered.locationsRead;
}

void ScanProblems::addLocationsRead(qint64 count)
{
    QMutexLocker lock(&mutex);
    gathered.locationsRead += count;
}

void ScanProblems::addInvalidRule(const QString& rule)
{
    QMutexLocker lock(&mutex);
    addOnce(gathered.invalidRules, rule);
}

void ScanProblems::addUnknownRule(const QString& rule)
{
    // Every item counts, even two of one entry.
    QMutexLocker lock(&mutex);
    gathered.unknownRules.append(rule);
}

void ScanProblems::addTooLargeForYara(const QString& path)
{
    QMutexLocker lock(&mutex);
    addOnce(gathered.tooLargeForYara, path);
}

void ScanProblems::addUserRuleFile(const QString& name)
{
    QMutexLocker lock(&mutex);
    addOnce(gathered.userRuleFiles, name);
}

ScanProblems::Summary ScanProblems::summary() const
{
    QMutexLocker lock(&mutex);
    return gathered;
}
