/*
 * Runs each quarantine action on a worker thread with a QuarantineStore of its own, then hands the
 * outcome back to the main thread. run queues an action while another is at work; start launches
 * it. The worker runs the action and then lists the entries again; a queued call on the main
 * thread then stores the list and any problem, emits changed (and quarantined for quarantine
 * actions), and starts the next action waiting. The public actions differ only in the lambda they
 * pass.
 */
#include "app/QuarantineSection.h"

#include "base/SystemLocations.h"

#include "base/PathText.h"
#include "appdata/AllowList.h"

#include <QPointer>

using namespace Qt::StringLiterals;

QuarantineSection::QuarantineSection(QString dataFolder, std::shared_ptr<Settings> settings, QObject* parent)
    : QObject(parent)
    , dataFolder(std::move(dataFolder))
    , settings(std::move(settings))
{}

QuarantineSection::~QuarantineSection()
{
    // The worker's lambda names this, so it has to have ended before the members go; actions still
    // waiting are dropped with the list.
    token.cancel();
    operation.wait();
}

void QuarantineSection::run(Action action)
{
    // One at a time, in the order asked; the next starts when the one at work has reported.
    if (operation.isBusy() || !pending.isEmpty()) {
        // The queue is checked too: a slot of changed can call run after finishWork but before the
        // next action waiting has started, and it must not go ahead of that action.
        pending.append(std::move(action));
        return;
    }
    start(std::move(action));
}

void QuarantineSection::start(Action action)
{
    // A fresh token for each action, so a cancel reaches only the action at work; the worker and
    // its callback share the copy in runToken.
    token = CancellationToken();
    const CancellationToken runToken = token;
    operation.start(runToken, [this, runToken, action = std::move(action), folder = dataFolder,
                               limits = QuarantineLimits::from(*settings)] {
        Said said;
        QString problem;
        std::optional<QList<QuarantineEntry>> entries;
        {
            // The store's database connection is opened and closed on this thread.
            QuarantineStore store(folder, limits);
            // The entries are read even after a failed action, so the list shows what the disk
            // holds now.
            said = action(store, runToken);
            entries = store.entries(&problem);
        }
        QMetaObject::invokeMethod(
            this,
            [this, runToken, said, entries, problem] {
                // The operation is marked done first, so what changed's slots do and the start of
                // the next action see it free.
                operation.finishWork(runToken);
                listed = entries.value_or(QList<QuarantineEntry>());
                // An unreadable list leaves no entries and keeps the reason; a readable one clears
                // any earlier reason.
                lastProblem = entries ? QString() : problem;
                emit changed(said.message, said.failed);
                if (said.quarantine) {
                    emit quarantined(said.message, said.failed);
                }
                if (!pending.isEmpty()) {
                    start(pending.takeFirst());
                }
            },
            Qt::QueuedConnection);
    });
}

namespace {

// An item as the system it came from names it.
QString shown(const QString& root, const QString& onDisk)
{
    return PathText::forText(SystemLocations::systemPath(root, onDisk));
}

} // namespace

void QuarantineSection::startUp()
{
    run([](QuarantineStore& store, const CancellationToken&) {
        QString problem;
        const std::optional<QStringList> said = store.cleanUp(&problem);
        if (!said) {
            return Said{u"The quarantine cannot be used: "_s + problem, true};
        }
        // Each line cleanUp reports becomes one line of the message; an empty list gives "", which
        // the view treats as a refresh and keeps its last message.
        return Said{said->join(u'\n'), false};
    });
}

void QuarantineSection::refresh()
{
    // Does nothing itself: the worker only lists the entries again, and the message stays "".
    run([](QuarantineStore&, const CancellationToken&) { return Said{}; });
}

void QuarantineSection::restore(qint64 id, const QString& folder, bool allow)
{
    run([id, folder, allow, data = dataFolder](QuarantineStore& store, const CancellationToken& cancel) {
        QString problem;
        QString notice;
        const std::optional<QuarantineEntry> entry = store.entry(id, &problem);
        const std::optional<QString> restored =
            entry ? store.restore(id, folder, &problem, &cancel, &notice) : std::nullopt;
        // A notice "n" becomes " n." after the success message.
        const QString noted = notice.isEmpty() ? QString() : u" "_s + notice + u'.';
        if (!restored) {
            return Said{u"It was not restored: "_s + problem, true};
        }
        if (allow) {
            AllowList list(data);
            // The allow-list gets the path restored to, which is the chosen folder's when one was
            // given. If this fails, the item stays restored, and the message says so as a failure.
            if (!list.add(ScannedTree(entry->root), *restored, entry->threat, &problem)) {
                return Said{u"%1 was restored, but it could not be put on the allow-list: %2"_s.arg(
                                shown(entry->root, *restored), problem),
                            true};
            }
            return Said{u"%1 was restored and is always allowed."_s.arg(shown(entry->root, *restored)) + noted, false};
        }
        return Said{u"%1 was restored."_s.arg(shown(entry->root, *restored)) + noted, false};
    });
}

void QuarantineSection::remove(qint64 id)
{
    run([id](QuarantineStore& store, const CancellationToken&) {
        QString problem;
        if (!store.remove(id, &problem)) {
            return Said{u"It was not deleted: "_s + problem, true};
        }
        return Said{u"The item was deleted for good."_s, false};
    });
}

void QuarantineSection::quarantine(const QString& root, const QString& path, const QString& threat, const QString& scan)
{
    run([root, path, threat, scan](QuarantineStore& store, const CancellationToken& cancel) {
        const QuarantineStore::Kept kept = store.quarantine(ScannedTree(root), path, threat, scan, &cancel);
        if (!kept) {
            // The third field is true here and below, so quarantined follows changed whether the
            // move failed or not.
            return Said{u"%1 was not moved into the quarantine: %2"_s.arg(shown(root, path), kept.problem), true, true};
        }
        return Said{u"%1 was moved into the quarantine."_s.arg(shown(root, path)), false, true};
    });
}
