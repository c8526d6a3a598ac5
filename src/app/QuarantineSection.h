#pragma once

#include "base/Settings.h"
#include "base/ThreadOperation.h"
#include "quarantine/QuarantineStore.h"

#include <QObject>

#include <functional>
#include <memory>

// The quarantine as the window shows it: the entries, and the actions on them (restore, restore
// elsewhere, restore and always allow, delete for good, keep a live detection), each run off the
// window's thread with a store of its own, one at a time in the order asked. Main thread.
class QuarantineSection : public QObject {
    Q_OBJECT

public:
    // The quarantine of the application data folder `dataFolder`, with the limits of `settings`.
    QuarantineSection(QString dataFolder, std::shared_ptr<Settings> settings, QObject* parent = nullptr);
    ~QuarantineSection() override;

    const QList<QuarantineEntry>& entries() const { return listed; }
    // Why the list could not be read ("" when it could).
    const QString& problem() const { return lastProblem; }
    bool isBusy() const { return operation.isBusy() || !pending.isEmpty(); }

    // At the window's start: what an interrupted quarantine left is cleaned up, entries past the
    // retention period are purged, and what was done is said (`changed`'s message).
    void startUp();
    void refresh();
    // `folder` "" restores where the item was; `allow` then puts it on the allow-list.
    void restore(qint64 id, const QString& folder = QString(), bool allow = false);
    void remove(qint64 id);
    // Quarantines the item at `path` (on this machine, inside the system at `root`), found as
    // `threat` by `scan`.
    void quarantine(const QString& root, const QString& path, const QString& threat, const QString& scan);

signals:
    // The entries changed; `message` says what an action did or why it failed ("" for a refresh),
    // `failed` whether it failed.
    void changed(const QString& message, bool failed);
    // A quarantine() asked for has ended (after `changed`): what it did, and whether it failed.
    void quarantined(const QString& message, bool failed);

private:
    // What an action tells the window: its message, whether it failed.
    struct Said {
        QString message;
        bool failed = false;
        // Said again as `quarantined`.
        bool quarantine = false;
    };
    using Action = std::function<Said(QuarantineStore&, const CancellationToken&)>;
    // Runs `action` on a worker with a store of its own, then lists the entries again; while
    // another runs, it waits its turn.
    void run(Action action);
    void start(Action action);

    QString dataFolder;
    std::shared_ptr<Settings> settings;
    QList<QuarantineEntry> listed;
    QString lastProblem;
    QList<Action> pending;
    ThreadOperation operation;
    CancellationToken token;
};
