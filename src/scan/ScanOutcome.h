#pragma once

#include "scan/DetectionList.h"
#include "scan/RemovalJob.h"

#include <QStringList>

#include <optional>
#include <utility>

// How one scan ended: what ran, what it found, what it could not do, and what a removal of its
// detections left behind. Everything said about a scan (the window's texts, the command line's
// lines and JSON, its exit status, the word "clean") is computed from this one value.
struct ScanOutcome {
    enum class Kind { Quick, Full, Folder };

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
    // Folders whose access was refused, things that could not be read, rules that timed out.
    QStringList refused;
    QStringList unreadable;
    QStringList timedOut;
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

    bool failed() const { return !error.isEmpty() || !rulePassError.isEmpty(); }
    // Something was refused or unreadable and nothing at all could be read.
    bool nothingScanned() const;
    // Everything that was to be scanned was, and nothing was found.
    bool clean() const;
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
};
