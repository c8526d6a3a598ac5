#pragma once

#include "base/ThreadOperation.h"
#include "platform/ScanContext.h"
#include "realtime/FolderSettleWatcher.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

// Live detection of new applications: a watcher on the applications folder of the scanned
// system, and at every settled change a check of the live database's paths, reported one by one.
// Main thread; the database is read on a thread of its own.
class LiveDetection : public QObject {
    Q_OBJECT

public:
    explicit LiveDetection(ScanContext context, QObject* parent = nullptr);
    ~LiveDetection() override;

    static QString notificationTitle() { return QStringLiteral("Quorvex has identified a suspicious application"); }
    static QString notificationSubtitle() { return QStringLiteral("Application Location: "); }
    static QString notificationText() { return QStringLiteral("Target: Applications Folder"); }
    // What a listed application found is called, in the quarantine and the allow-list.
    static QString threatName() { return QStringLiteral("Suspicious application"); }

    bool isOn() const { return on; }
    // Why the applications folder is not watched, or why the last check could not read the live
    // database ("" when neither, or while off).
    const QString& problem() const { return lastProblem; }
    // The folder watched: "/Applications" of the scanned system, on disk.
    QString watchedFolder() const;
    // The listed applications there at the last check (on disk), none while off.
    const QStringList& presentApplications() const { return present; }

    // How the folder's watcher waits for it to settle (tests take shorter times); before a start.
    void setSettleTiming(FolderSettleWatcher::Timing timing) { settleTiming = timing; }

    void startAtLaunch();
    // The switch: on when off, off when on.
    void toggle();
    void watchApplications();
    void startWatching(const QString& watched, bool granted, const QString& refusal);
    void folderChanged();
    void checkApplications();
    void reportListed(const QStringList& lines);
    // The live database's lines: decrypted, split at every line break, untrimmed; nothing (and
    // why) when it cannot be read or decrypted.
    std::optional<QStringList> liveLines(QString* problem = nullptr) const;

signals:
    void stateChanged();
    // A listed application arrived: `path` as it is on disk (alert and notification). Each is
    // said once while it stays; one that goes and comes back is said again.
    void detected(const QString& path);
    // The listed applications present changed (presentApplications).
    void presentChanged();
    // A check could not read the live database; `problem` says why (also in display().problem).
    void listUnreadable(const QString& problem);

private:
    void setOn(bool on);

    ScanContext context;
    bool on = false;
    QString lastProblem;
    QStringList present;
    std::unique_ptr<FolderSettleWatcher> watcher;
    FolderSettleWatcher::Timing settleTiming;
    ThreadOperation liveCheckThread;
    CancellationToken token;
};
