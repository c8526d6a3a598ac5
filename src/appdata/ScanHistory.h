#pragma once

#include "appdata/ApplicationDatabase.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// One detection of a recorded scan and what became of it.
struct HistoryDetection {
    // The item as the scan named it (on this machine), and the threat it was found as.
    QString path;
    QString threat;
    // "quarantined", "deleted", "allowed", "undeletable", "not removed" or "still there".
    QString state;
    // The previous complete scan of the same kind and system did not report it.
    bool isNew = false;
    // The item on this machine ("~" resolved) and what the scan found there
    // (FileIdentity::toText; empty when the scan did not take it).
    QString item;
    QByteArray identity;

    // Whether the item was left where it was: a threat that remains.
    bool remains() const;
};

// A threat a scan found that was left where it was: kept until it is removed, quarantined,
// allowed or gone, whatever scans run since.
struct RemainingThreat {
    // On this machine, as removal takes it.
    QString item;
    QString threat;
    QByteArray identity;
    // The scan that found it last.
    qint64 scan = 0;
};

// One scan as the history keeps it.
struct HistoryScan {
    qint64 id = 0;
    // "quick", "full" or "folder".
    QString kind;
    QString target;
    // The scanned system's root on this machine.
    QString root;
    QDateTime started;
    QDateTime ended;
    // What ran to its end: "rules", "engine", "rules+engine" or "".
    QString ran;
    // Ran to its end, with no error, not stopped: the scan later ones are compared with.
    bool complete = false;
    // The scan's one-sentence result and the command line's exit status for it.
    QString result;
    int exitStatus = 0;
    // What could not be scanned.
    int refused = 0;
    int unreadable = 0;
    // Started by the schedule.
    bool scheduled = false;
    // The threats found: detected items not allowed, each once however many names it had (also
    // when `detections` was not read).
    int detectionCount = 0;
    QList<HistoryDetection> detections;
};

// The scan history in the application's database: every scan recorded once it ended, kept for a
// year or the last 10,000 scans, whichever is fewer. Any thread; one object per thread.
class ScanHistory {
public:
    static constexpr int keptScans = 10000;
    static constexpr int keptDays = 365;

    // The history of the application data folder `dataFolder` ("" keeps nothing).
    explicit ScanHistory(const QString& dataFolder);
    ~ScanHistory();

    // The detections ("path" + U+001F + "threat") of the last complete scan of `kind` over the
    // system at `root`; nothing when there is none (so nothing can be called new).
    std::optional<QSet<QString>> previousDetections(const QString& kind, const QString& root, QString* problem);
    static QString detectionKey(const QString& path, const QString& threat);
    // Records `scan` (its id is set) and lets go of what is past the retention; false (and why)
    // when the database cannot be written: the scan itself stands.
    bool record(HistoryScan& scan, QString* problem);
    // Sets the state of the detections of `path` in the scan `id` (a later removal of its items).
    bool setState(qint64 id, const QString& path, const QString& state, QString* problem);
    // The scans, newest first, at most `limit` (0: all); their detections are not read.
    std::optional<QList<HistoryScan>> scans(int limit, QString* problem);
    // The last scan the schedule started; nothing when there is none (or, with `problem`, when
    // the history cannot be read).
    std::optional<HistoryScan> lastScheduled(QString* problem);
    // The id of the newest scan (0 when there is none): cheap enough to ask again and again.
    std::optional<qint64> newestId(QString* problem);
    // One scan with its detections; nothing (and why) when there is no such scan.
    std::optional<HistoryScan> scan(qint64 id, QString* problem);

    // The threats that remain of the system at `root`, in the order they were found.
    std::optional<QList<RemainingThreat>> remaining(const QString& root, QString* problem);
    // `item` no longer holds `threat` (every threat when `threat` is empty): removed, changed,
    // allowed or gone.
    bool forgetRemaining(const QString& root, const QString& item, const QString& threat, QString* problem);

private:
    bool open(QString* problem);

    QString databaseFile;
    std::unique_ptr<ApplicationDatabase> database;
};
