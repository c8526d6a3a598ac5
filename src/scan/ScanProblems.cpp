/*
 * Gathers a scan's problems from many threads: each add method takes the mutex before touching
 * `gathered`, and summary() returns a copy under the same lock. Most lists keep only the first of
 * equal texts; the long ones (unreadable, timedOut, ruleErrors, tooLarge, tooDeep) keep a
 * companion set, so the duplicate test is a hash lookup rather than a list scan. unknownRules
 * keeps duplicates, and the counters only add.
 */
#include "scan/ScanProblems.h"

using namespace Qt::StringLiterals;

namespace {

void addOnce(QStringList& list, const QString& text)
{
    // A linear search, used for the lists that stay short.
    if (!list.contains(text)) {
        list.append(text);
    }
}

// The same for the lists that can grow long: a set says what they hold.
void addOnce(QStringList& list, QSet<QString>& seen, const QString& text)
{
    // Set and list must be changed together, or duplicates would slip in or be refused.
    if (!seen.contains(text)) {
        seen.insert(text);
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
    // The same test as the set form of addOnce, written out here.
    if (!unreadableSeen.contains(path)) {
        unreadableSeen.insert(path);
        gathered.unreadable.append(path);
    }
}

void ScanProblems::addTimedOut(const QString& rule)
{
    QMutexLocker lock(&mutex);
    addOnce(gathered.timedOut, timedOutSeen, rule);
}

void ScanProblems::addRuleError(const QString& path, const QString& problem)
{
    QMutexLocker lock(&mutex);
    // The duplicate test is on the joined text, so one path with two different problems gives two
    // entries.
    addOnce(gathered.ruleErrors, ruleErrorsSeen, path + u": "_s + problem);
}

void ScanProblems::addTooLarge(const QString& path)
{
    QMutexLocker lock(&mutex);
    addOnce(gathered.tooLarge, tooLargeSeen, path);
}

void ScanProblems::addTooDeep(const QString& path)
{
    QMutexLocker lock(&mutex);
    addOnce(gathered.tooDeep, tooDeepSeen, path);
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
    // Counted one at a time, with no duplicate test.
    ++gathered.locationsRead;
}

void ScanProblems::addFromCache(qint64 count)
{
    QMutexLocker lock(&mutex);
    gathered.fromCache += count;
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
    // The copy is what callers read, so later adds never change a summary already taken.
    return gathered;
}
