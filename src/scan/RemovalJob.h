#pragma once

#include "base/CancellationToken.h"
#include "platform/ScannedTree.h"
#include "platform/ScanContext.h"
#include "quarantine/QuarantineStore.h"

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

// Where removed items are kept rather than deleted: the quarantine's folder and database, and
// what each path was detected as by which scan.
struct QuarantinePlan {
    // The application data folder that holds the quarantine ("" keeps nothing, so removes nothing).
    QString dataFolder;
    QuarantineLimits limits;
    QHash<QString, QString> threats;
    QString scan;
};

// One path to remove, as the results name it after normalisation.
struct RemovalTarget {
    QString path;
    // Named from the home folder ("~/…"): removed without asking for access.
    bool homeRelative = false;
    // What the scan found there; only that item is acted on (none known: whatever is there now,
    // still reached without following a link).
    std::optional<FileIdentity> identity;
};

// What a removal did with each path it was given; every path is in exactly one list.
struct RemovalReport {
    // Nothing is left at these paths.
    QStringList removed;
    // Nothing was there any more: neither removed nor undeletable.
    QStringList vanished;
    // Still there after their removal was tried.
    QStringList undeletable;
    // Never tried: access was refused, or the removal was stopped first.
    QStringList notRemoved;
    // Folders inside removed items that were left because something is mounted there.
    QStringList mountsLeft;
    // Left as they are: not what the scan found any more (another item at the path, or a link
    // on the way to it).
    QStringList changed;
    // Of `removed`: kept in the quarantine first (the others were deleted for good).
    QStringList quarantined;
    // Never removed: they could not be put into the quarantine, and why.
    QStringList notQuarantined;
    QString quarantineProblem;
    // What the quarantine cleaned up before it took anything: an interrupted quarantine's
    // leftovers, entries past the retention period (one sentence each).
    QStringList quarantineCleaned;
    // Access was refused for some of them, and why.
    bool refused = false;
    QString refusal;
    bool stopped = false;
};
Q_DECLARE_METATYPE(RemovalReport)

// Removes detected items off the main thread. With `oneRequest` every path is removed inside a
// single access request for the permission root (remove-all); otherwise each path that is not
// home-relative gets its own request (remove-selected). Removal goes through the scanned
// system's tree: it never follows a link at the item itself and never leaves the root. Progress
// and the end go out as queued signals carrying the removal's id; a cancelled job stops between
// items and still reports what it did.
class RemovalJob : public QObject {
    Q_OBJECT

public:
    RemovalJob(quint64 id, QList<RemovalTarget> targets, bool oneRequest, ScanContext context, QString permissionRoot,
               CancellationToken token);
    ~RemovalJob() override;
    void run();
    // Puts every item into the quarantine before it goes; an item that cannot be kept stays.
    void keepInQuarantine(QuarantinePlan plan) { quarantine = std::move(plan); }

    // A result path made ready for removal: "//" becomes "/", and a leading "~" names the real
    // home folder `home` (a "~" anywhere else is part of a name).
    static RemovalTarget normalised(const QString& path, const QString& home);

signals:
    // `done` of `total` paths handled, `items` files and folders removed so far.
    void progress(quint64 id, qint64 done, qint64 total, qint64 items, const QString& path);
    void finished(quint64 id, const RemovalReport& report);

private:
    void removeOne(const RemovalTarget& target, bool logPathFirst);
    // Quarantines the item, then removes it; nothing when it could not be kept (and stays).
    std::optional<ScannedTree::RemovalResult> keepAndRemove(const RemovalTarget& target);
    // The root, the home folder and the folder of homes: never removed.
    bool isProtected(const QString& path) const;

    const quint64 id;
    const QList<RemovalTarget> targets;
    const bool oneRequest;
    const ScanContext context;
    const QString permissionRoot;
    const CancellationToken token;
    const ScannedTree tree;
    RemovalReport report;
    std::optional<QuarantinePlan> quarantine;
    std::unique_ptr<QuarantineStore> store;
    qint64 done = 0;
    qint64 items = 0;
};
