/*
 * Turns a finished scan's outcome into the entry the scan history keeps, then stores it. historyOf
 * reads the outcome and the system's root and home, and records which passes ran and whether the
 * scan counts as complete. It keeps one entry per distinct path and threat, giving each its fate
 * from the removal report, or else "still there" or "allowed". record hands that entry to a
 * ScanHistory for the data folder and turns its failure into text.
 */
#include "scan/ScanRecording.h"

#include "scan/RemovalJob.h"

#include <QDir>
#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace ScanRecording {

QString kindName(ScanOutcome::Kind kind)
{
    switch (kind) {
    case ScanOutcome::Kind::Quick:
        return u"quick"_s;
    case ScanOutcome::Kind::Full:
        return u"full"_s;
    case ScanOutcome::Kind::Folder:
        return u"folder"_s;
    }
    // Reached only for a value outside the three enumerators, which gets an empty name.
    return QString();
}

HistoryScan historyOf(const ScanOutcome& outcome, const SystemLocations& locations, const QDateTime& started,
                      const QDateTime& ended, int exitStatus)
{
    const QString root = locations.root();
    const QString home = locations.realHomeOnDisk();
    HistoryScan scan;
    scan.kind = kindName(outcome.kind);
    scan.target = outcome.target;
    scan.root = root;
    scan.started = started;
    scan.ended = ended;
    QStringList ran;
    if (outcome.rulePassRan) {
        ran.append(u"rules"_s);
    }
    if (outcome.engineRan) {
        ran.append(u"engine"_s);
    }
    // Both passes give "rules+engine"; a scan where neither ran gives "".
    scan.ran = ran.join(u'+');
    // Its detections are a list the next scan can be compared with.
    scan.complete = outcome.failure().isEmpty() && !outcome.stopped && !outcome.nothingScanned();
    scan.result = outcome.summary();
    scan.exitStatus = exitStatus;
    scan.refused = static_cast<int>(outcome.refused.size());
    scan.unreadable = static_cast<int>(outcome.unreadable.size());

    // What a removal did with each path, as the removal named it ("//" collapsed).
    QHash<QString, QString> states;
    if (outcome.removal) {
        const RemovalReport& report = *outcome.removal;
        // QHash::insert replaces, so a path named in two lists keeps the state marked last; for
        // example, one in both `removed` and `changed` ends as "changed".
        const auto mark = [&states](const QStringList& paths, const QString& state) {
            for (const QString& path : paths) {
                states.insert(path, state);
            }
        };
        mark(report.removed, u"deleted"_s);
        mark(report.quarantined, u"quarantined"_s);
        mark(report.vanished, u"gone"_s);
        mark(report.undeletable, u"undeletable"_s);
        mark(report.notRemoved, u"not removed"_s);
        mark(report.notQuarantined, u"not removed"_s);
        mark(report.changed, u"changed"_s);
    }
    QSet<QString> seen;
    // A path and threat already added are skipped, so a file named for one threat by both the
    // engine and a rule gives one entry, and the first list to name it decides its fallback state.
    // Only an absolute normalised path is kept as the item; otherwise it is left empty.
    const auto add = [&](const Detection& detection, const QString& fallback) {
        const QString path = QString(detection.path()).replace(u"//"_s, u"/"_s);
        const QString threat = detection.threatName().trimmed();
        if (seen.contains(ScanHistory::detectionKey(path, threat))) {
            return;
        }
        seen.insert(ScanHistory::detectionKey(path, threat));
        const QString state = states.value(path, fallback);
        const QString item = RemovalJob::normalised(path, home).path;
        scan.detections.append(HistoryDetection{path, threat, state, state != u"allowed"_s && outcome.isNew(path, threat),
                                                QDir::isAbsolutePath(item) ? item : QString(),
                                                detection.identity ? detection.identity->toText() : QByteArray()});
    };
    for (const Detection& detection : outcome.detections) {
        add(detection, u"still there"_s);
    }
    // Allowed items come after the threats, so a pair found in both lists keeps its threat entry.
    for (const Detection& detection : outcome.allowed) {
        add(detection, u"allowed"_s);
    }
    // Threats as the summary counts them: items, not records (a file the engine and a rule both
    // name is one), and not what the user allowed.
    QSet<QString> items;
    for (const Detection& detection : outcome.detections) {
        items.insert(QString(detection.path()).replace(u"//"_s, u"/"_s));
    }
    // An engine hit and a rule hit on /a/x for different threats give two history detections but a
    // count of 1.
    scan.detectionCount = static_cast<int>(items.size());
    return scan;
}

QString record(const QString& dataFolder, HistoryScan scan)
{
    QString problem;
    ScanHistory history(dataFolder);
    // An empty string means the entry was kept; otherwise it is the problem ScanHistory reported.
    return history.record(scan, &problem) ? QString() : problem;
}

} // namespace ScanRecording
