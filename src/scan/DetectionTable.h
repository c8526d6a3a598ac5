#pragma once

#include "base/Result.h"
#include "base/ThreadOperation.h"
#include "platform/CodeSignature.h"
#include "platform/FileIdentity.h"
#include "platform/ScanContext.h"
#include "scan/RemainingThreats.h"
#include "scan/RemovalJob.h"
#include "scan/ResultRow.h"
#include "scan/ScanOutcome.h"
#include "scan/ScanRun.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// What a scan detected, as the results table shows it and acts on it: one item per detected path
// (with every name it was detected as), the selection, the removal (a job off the main thread,
// each item kept in the quarantine first unless removal deletes), the allow-list, the export and
// what could not be removed. Lives on the main thread.
//
// Every removal, allowing and export acts on what the scan found: an item's identity as the scan
// detected it goes with its path, so that whatever took its place since is left alone.
class DetectionTable : public QObject {
    Q_OBJECT

public:
    // `scanRunning` says whether a scan runs now: nothing is removed or allowed while one does.
    DetectionTable(ScanContext context, std::function<bool()> scanRunning, QObject* parent = nullptr);
    ~DetectionTable() override;

    // A new scan begins: the table empties and takes the scan's tree and home from `run`.
    void beginScan(std::shared_ptr<ScanRun> run, ScanOutcome::Kind kind);
    // The scan ended: its detections become the rows (engine records as they are, rule records
    // with "//" collapsed); those in `outcome.fresh` are marked new.
    void showOutcome(const ScanOutcome& outcome);
    // The threats earlier scans left on disk become the rows (`items`, as kept with the history),
    // to be removed or allowed as any scan's; false while a scan or a removal runs.
    bool showRemaining(const QList<RemainingItem>& items);
    // The rows are threats earlier scans left, not the last scan's detections.
    bool showsRemaining() const { return remainingShown; }
    // One row of a rule detection, and of an engine record.
    void addResultRow(const QString& record);
    void addResultRow(const Detection& detection);
    void addEngineResultRow(const QString& record);
    void addEngineResultRow(const Detection& detection);

    // The results table, one detected item per row (`row` -1: no row).
    qsizetype rowCount() const { return items.size(); }
    const QList<DetectedItem>& detectedItems() const { return items; }
    // Every row as it was detected, in order; the paths remove-all takes.
    const QList<ResultRow>& resultRows() const { return rows; }
    const QStringList& pathsToRemove() const { return removeAllPaths; }
    // Who signed the item of `row` when it is a program (an application or a Mach-O file), read
    // now; nothing for anything else. `path` as a row names it works too.
    std::optional<SigningIdentity> signerOf(qsizetype row) const;
    std::optional<SigningIdentity> signerOfPath(const QString& path) const;
    // A path of the results as the scanned system names it ("/Users/ana/x" for a tree whose root
    // is not "/"; a home-relative "~/x" stays as it is).
    QString shownPath(const QString& path) const;
    // Where the scanned system's root is on this disk ("/" when it is this system).
    QString systemRoot() const;
    // What an item is known by: its path with "//" collapsed and "~" resolved.
    QString itemKey(const QString& path) const;

    // Detected items still there and not allowed: the threats that remain until each is
    // removed, kept in the quarantine, allowed or gone from the disk.
    qsizetype remainingThreats() const;
    // Items no longer on disk leave the results; whether any did (never while busy).
    bool forgetVanished();

    // A click on `row` selects its item, or takes it out of the selection.
    void tableRowClicked(qsizetype row);
    // Selects every item that is not allowed, or none.
    void selectAll(bool on);
    bool hasSelection() const { return !selected.isEmpty(); }
    bool isRowSelected(qsizetype row) const;
    const QStringList& selectedPaths() const { return selected; }

    // Removes every detected path (remove-all) or the selected ones, as a job off the main
    // thread; false (and removalRefused) while a scan or another removal runs, or when there is
    // nothing to remove. Its end comes as removalEnded.
    bool removeAll();
    bool removeSelected();
    bool isRemoving() const { return removing; }
    // Stops a running removal between two items; what was done stays done.
    bool stopRemoval();
    // What the last removal did; what the removals since the scan could not remove.
    const RemovalReport& lastRemoval() const { return removalReport; }
    const QStringList& undeletablePaths() const { return undeletable; }
    // Removal deletes for good instead of keeping each item in the quarantine first (also when
    // the setting "removal" says "delete").
    void setPermanentRemoval(bool permanent) { permanentRemoval = permanent; }
    bool removesPermanently() const;

    // Puts the selected rows on the allow-list: they stay in view marked as allowed, and no
    // removal takes them. How many were allowed; `problem` says why the others were not.
    qsizetype allowSelected(QString* problem);

    // Writes the detected paths, one per line in detection order, each as its bytes on disk, to
    // `destination` (the file the save panel chose; "txt" and "log" are its type and name).
    Result exportPaths(const QString& destination) const;
    static QString exportFileType() { return QStringLiteral("txt"); }
    static QString exportProposedName() { return QStringLiteral("log"); }

signals:
    // Rows came or went, or an item changed.
    void rowsChanged();
    void selectionChanged();
    // The items at `paths` were put on the allow-list from the results.
    void itemsAllowed(const QStringList& paths);
    void removalRefused(const QString& reason);
    void removalStarted();
    void removalProgress(qint64 done, qint64 total, qint64 items, const QString& path);
    // A removal ended: `detected` threats remained before it, `remaining` still do.
    void removalEnded(const RemovalReport& report, qsizetype detected, qsizetype remaining);

private:
    void addRow(const QString& path, const QString& threat);
    // The path of the item at `row`; nothing when there is no such row.
    std::optional<QString> clickedPath(qsizetype row) const;
    // Items whose path is one of `gone` (keys) leave the results, the removal lists and the selection.
    void dropItems(const QSet<QString>& gone);
    bool busy() const { return removing || scanRunning(); }
    bool startRemoval(QList<RemovalTarget> targets, bool oneRequest);
    // `paths` made ready for removal, each once, with what the scan found at each.
    QList<RemovalTarget> removalTargets(const QStringList& paths) const;
    // Where the removal keeps what it removes, and what each item was detected as.
    QuarantinePlan quarantinePlan() const;
    void removalFinished(quint64 removalId, const RemovalReport& report);

    ScanContext context;
    std::function<bool()> scanRunning;
    std::shared_ptr<ScanRun> run;
    ScanOutcome::Kind kind = ScanOutcome::Kind::Quick;
    QList<ResultRow> rows;
    QList<DetectedItem> items;
    // Where each item is in `items`, by its key.
    QHash<QString, qsizetype> itemIndex;
    QStringList removeAllPaths;
    QStringList selected;
    QStringList undeletable;
    // Detection keys the last complete scan like this one did not report.
    QSet<QString> fresh;
    // What the scan found at each path it detected (by item key).
    QHash<QString, FileIdentity> scanned;
    RemovalReport removalReport;
    quint64 lastRemovalId = 0;
    CancellationToken removalToken;
    ThreadOperation removalThread;
    bool removing = false;
    bool permanentRemoval = false;
    bool remainingShown = false;
};
