#pragma once

#include "scan/DetectionList.h"
#include "scan/RemovalJob.h"

#include <QSet>
#include <QStringList>

#include <optional>
#include <utility>

// How one scan ended: what ran, what it found, what it could not do, and what a removal of its
// detections left behind. Everything said about a scan (the window's colour and texts, the command
// line's lines and JSON, the history's result, its exit status, the word "clean") is computed from
// this one value and its verdict.
struct ScanOutcome {
    enum class Kind { Quick, Full, Folder };
    // One way an item was not scanned whole (besides a folder the user did not open): its list
    // in the outcome, its key in the command line's JSON, how the summary counts it, what a list
    // says after a path, and the command line's warning (%1: the path).
    struct Unscanned {
        QStringList ScanOutcome::*items;
        QString key;
        QString one;
        QString many;
        QString why;
        QString warning;
    };
    // Every such way, in the order they are told.
    static const QList<Unscanned>& unscannedKinds();
    // How the scan ended, in one word.
    enum class Verdict {
        // Everything it was to scan was scanned, and nothing was found.
        Clean,
        // Something was found (whatever else happened).
        Threats,
        // Nothing was found in what was scanned, but something was not (each part named).
        Incomplete,
        // The scan, or one of its passes, could not do its job; or nothing at all could be read.
        Failed,
        // Stopped by the user before its end.
        Stopped,
    };

    Kind kind = Kind::Quick;
    // What the engine scanned (full and folder scans).
    QString target;
    // Which passes ran to their end.
    bool rulePassRan = false;
    bool engineRan = false;
    // Stopped by the user before its end.
    bool stopped = false;
    // Why the scan could not run or cannot be trusted at all ("" when it ran); nothing it found is
    // shown then. `headline` is its one-line form.
    QString error;
    QString headline;
    // A full scan whose rule pass could not run: the engine's results stand, the scan is no
    // success. `rulePassHeadline` is its one-line form.
    QString rulePassError;
    QString rulePassHeadline;
    // An engine that failed after it named some files: what it found stands, the scan is no
    // success. `engineHeadline` is its one-line form.
    QString engineError;
    QString engineHeadline;
    // Folders whose access was refused, things that could not be read, rules that timed out.
    QStringList refused;
    QStringList unreadable;
    QStringList timedOut;
    // Files a search failed on ("PATH: what failed"): a rule or the signature matcher.
    QStringList ruleErrors;
    // Files the engine did not read whole: larger than its size limit (or an archive beyond its
    // limits), and files deeper than the folders it descends.
    QStringList tooLarge;
    QStringList tooDeep;
    // Files the engine leaves out by their type (pictures, music, property lists…), by design:
    // said, never a reason to call the scan incomplete.
    qint64 leftOutByType = 0;
    // Files found clean before by the same signatures and unchanged since: clean, not read again.
    qint64 fromCache = 0;
    // Base folders that rules named, never taken for detections.
    QStringList skipped;
    // Rules that do not compile ("NAME: ERROR") and rules of a type this version does not know:
    // they did not run. Files too large for YARA; the user's own YARA files that ran.
    QStringList invalidRules;
    QStringList unknownRules;
    QStringList tooLargeForYara;
    QStringList userRuleFiles;
    // Locations read to their end.
    qint64 locationsRead = 0;
    // What was found, in the order found.
    QList<Detection> detections;
    // What was found and is on the user's allow-list: never a threat, but said.
    QList<Detection> allowed;
    // The removal of the detections, once one was asked for (a declined or refused one included).
    std::optional<RemovalReport> removal;
    // The detections the last complete scan of the same kind and system did not report, by
    // ScanHistory::detectionKey; empty when there was no such scan.
    QSet<QString> fresh;

    Verdict verdict() const;
    // "clean", "threats", "incomplete", "failed" or "stopped".
    static QString verdictName(Verdict verdict);
    // Why the scan or one of its passes failed ("" when none did).
    QString failure() const;
    // Something was refused or unreadable and nothing at all could be read.
    bool nothingScanned() const;
    // Something that was to be scanned was not, or not whole.
    bool somethingUnscanned() const;
    bool clean() const { return verdict() == Verdict::Clean; }
    // Whether a detection was not reported by the last complete scan like this one.
    bool isNew(const QString& path, const QString& threat) const;
    // Detected items still there after the removal asked for.
    qsizetype remaining() const;
    // The command line's exit status for this outcome (ExitStatus).
    int exitStatus() const;
    // One sentence for the end of the scan, as the results, the status and the command line say it.
    QString summary() const;
    // The title and the text said at the end of a removal that left nothing undeletable: every
    // item removed, which were never tried and why, or (a removal of some of the `detected`
    // items) how many of them `remaining` are still there. The window's alert and the command
    // line say the same.
    static std::pair<QString, QString> removalMessage(const RemovalReport& report, qsizetype detected = 0,
                                                      qsizetype remaining = 0);

private:
    QString summaryOfFindings() const;
    // What was not scanned, in a few words each.
    QString unscannedParts() const;
    // The folder or file a folder scan covered, by its name.
    QString folderName() const;
};
