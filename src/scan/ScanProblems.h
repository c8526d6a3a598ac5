#pragma once

#include <QMutex>
#include <QSet>
#include <QStringList>

// What a scan could not do, gathered from every thread it runs on: folders whose access was
// refused, things that are there but could not be read, rules whose patterns ran out of time,
// base folders a rule named, databases that could not be opened; and how many locations it did read, so "nothing was scanned" is
// never "clean".
class ScanProblems {
public:
    struct Summary {
        QStringList refused;
        QStringList unreadable;
        QStringList timedOut;
        // Files a search failed on ("PATH: what failed").
        QStringList ruleErrors;
        // Files the engine did not read whole (its size limits) or did not reach (its depth).
        QStringList tooLarge;
        QStringList tooDeep;
        // Base folders a rule named, which are never detections.
        QStringList skipped;
        // Databases of the scan that could not be opened: the scan is an error, never clean.
        QStringList brokenDatabases;
        // Rules that do not compile ("NAME: ERROR"), rules of a type this version does not know,
        // files too large for YARA, the user's own YARA files that ran.
        QStringList invalidRules;
        QStringList unknownRules;
        QStringList tooLargeForYara;
        QStringList userRuleFiles;
        qint64 locationsRead = 0;
        // Files found clean before by the same searches and unchanged since: not read again.
        qint64 fromCache = 0;
    };

    void addRefused(const QString& folder);
    void addUnreadable(const QString& path);
    void addTimedOut(const QString& rule);
    void addRuleError(const QString& path, const QString& problem);
    void addTooLarge(const QString& path);
    void addTooDeep(const QString& path);
    void addSkipped(const QString& folder);
    void addBrokenDatabase(const QString& reason);
    void addLocationRead();
    void addLocationsRead(qint64 count);
    void addFromCache(qint64 count);
    void addInvalidRule(const QString& rule);
    void addUnknownRule(const QString& rule);
    void addTooLargeForYara(const QString& path);
    void addUserRuleFile(const QString& name);
    Summary summary() const;

private:
    mutable QMutex mutex;
    Summary gathered;
    // What the long lists hold, so that adding stays cheap for a tree of unreadable files that
    // every rule meets again.
    QSet<QString> unreadableSeen;
    QSet<QString> timedOutSeen;
    QSet<QString> ruleErrorsSeen;
    QSet<QString> tooLargeSeen;
    QSet<QString> tooDeepSeen;
};
