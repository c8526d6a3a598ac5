#include "scan/RemovalJob.h"

#include "platform/FolderAccess.h"
#include "platform/SystemLog.h"

#include <QDir>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Items removed between two progress reports inside one large folder.
constexpr qint64 itemsPerReport = 1000;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

RemovalJob::RemovalJob(quint64 id, QList<RemovalTarget> targets, bool oneRequest, ScanContext context,
                       QString permissionRoot, CancellationToken token)
    : id(id)
    , targets(std::move(targets))
    , oneRequest(oneRequest)
    , context(std::move(context))
    , permissionRoot(std::move(permissionRoot))
    , token(std::move(token))
    , tree(this->context.locations.root())
{}

RemovalJob::~RemovalJob() = default;

RemovalTarget RemovalJob::normalised(const QString& path, const QString& home)
{
    QString clean = path;
    clean.replace(u"//"_s, u"/"_s);
    if (clean == u"~"_s || clean.startsWith(u"~/"_s)) {
        // An empty home (none under the root) leaves a relative path, which names nothing.
        return RemovalTarget{home + clean.mid(1), true, std::nullopt};
    }
    return RemovalTarget{clean, false, std::nullopt};
}

void RemovalJob::run()
{
    const auto refusedBy = [this](const FolderAccess& access) {
        report.refused = true;
        if (report.refusal.isEmpty()) {
            report.refusal = access.lastProblem().isEmpty()
                                 ? u"access to %1 was not granted"_s.arg(permissionRoot.isEmpty() ? u"the home folder"_s
                                                                                                  : permissionRoot)
                                 : access.lastProblem();
        }
    };
    qsizetype next = 0;
    if (oneRequest) {
        const auto access = FolderAccess::fileAccess(context, token);
        const bool granted = !permissionRoot.isEmpty() && access->withPersistentAccess(permissionRoot, [&] {
            for (; next < targets.size() && !token.isCancelled(); ++next) {
                removeOne(targets.at(next), false);
            }
        });
        if (!granted && !token.isCancelled()) {
            refusedBy(*access);
        }
    } else {
        for (; next < targets.size() && !token.isCancelled(); ++next) {
            const RemovalTarget& target = targets.at(next);
            if (target.homeRelative) {
                removeOne(target, true);
                continue;
            }
            const auto access = FolderAccess::fileAccess(context, token);
            if (permissionRoot.isEmpty() ||
                !access->withPersistentAccess(permissionRoot, [&] { removeOne(target, true); })) {
                if (token.isCancelled()) {
                    break;
                }
                refusedBy(*access);
                report.notRemoved.append(target.path);
            }
        }
    }
    // What was never reached.
    for (; next < targets.size(); ++next) {
        report.notRemoved.append(targets.at(next).path);
    }
    report.stopped = token.isCancelled();
    // The quarantine's database connection belongs to this thread: it is closed here, never by
    // whichever thread lets the job go.
    store.reset();
    emit finished(id, report);
}

bool RemovalJob::isProtected(const QString& path) const
{
    // The scanned system's base folders are never removal targets, whatever a record names: the
    // home folder, the folder of homes, the root (which the tree refuses in any case).
    QString clean = tree.normalised(path);
    while (clean.size() > 1 && clean.endsWith(u'/')) {
        clean.chop(1);
    }
    const QString home = context.locations.realHomeOnDisk();
    return clean.isEmpty() || clean == tree.root() || (!home.isEmpty() && (clean == QDir::cleanPath(home) ||
                                                                           clean == QDir::cleanPath(home + u"/.."_s)));
}

std::optional<ScannedTree::RemovalResult> RemovalJob::keepAndRemove(const RemovalTarget& target)
{
    if (!store) {
        store = std::make_unique<QuarantineStore>(quarantine->dataFolder, quarantine->limits);
        // Whatever an interrupted quarantine left goes first, and old entries with it; a store
        // that cannot be used says so at the first item.
        QString ignored;
        report.quarantineCleaned = store->cleanUp(&ignored).value_or(QStringList());
    }
    const QuarantineStore::Kept kept = store->quarantine(tree, target.path, quarantine->threats.value(target.path),
                                                         quarantine->scan, &token, target.identity);
    switch (kept.step) {
    case QuarantineStore::Kept::Step::Done:
        report.quarantined.append(target.path);
        return kept.removal;
    case QuarantineStore::Kept::Step::OriginalLeft:
        // Kept, then the original could not be removed: undeletable, as without the quarantine.
        return kept.removal;
    case QuarantineStore::Kept::Step::Changed:
        return ScannedTree::RemovalResult{ScannedTree::Removal::Changed, 0};
    case QuarantineStore::Kept::Step::NotKept:
        break;
    }
    if (token.isCancelled()) {
        return ScannedTree::RemovalResult{ScannedTree::Removal::Stopped, 0};
    }
    if (!tree.status(target.path).exists) {
        return ScannedTree::RemovalResult{ScannedTree::Removal::Vanished, 0};
    }
    // Never removed without a copy to bring it back.
    report.notQuarantined.append(target.path);
    if (report.quarantineProblem.isEmpty()) {
        report.quarantineProblem = kept.problem;
    }
    return std::nullopt;
}

void RemovalJob::removeOne(const RemovalTarget& target, bool logPathFirst)
{
    emit progress(id, done, targets.size(), items, target.path);
    std::optional<ScannedTree::RemovalResult> removal;
    if (isProtected(target.path)) {
        removal = ScannedTree::RemovalResult{ScannedTree::Removal::Survived, EPERM};
    } else if (quarantine) {
        removal = keepAndRemove(target);
    } else {
        removal = tree.remove(
            target.path, &token,
            [&] {
                if (++items % itemsPerReport == 0) {
                    emit progress(id, done, targets.size(), items, target.path);
                }
            },
            target.identity);
    }
    ++done;
    if (!removal) {
        SystemLog::write(u"Not removed: %1 could not be put into the quarantine"_s.arg(target.path));
        return;
    }
    const ScannedTree::RemovalResult& result = *removal;
    switch (result.outcome) {
    case ScannedTree::Removal::Removed:
        report.removed.append(target.path);
        break;
    case ScannedTree::Removal::Vanished:
        report.vanished.append(target.path);
        break;
    case ScannedTree::Removal::Survived:
        report.undeletable.append(target.path);
        break;
    case ScannedTree::Removal::Stopped:
        report.notRemoved.append(target.path);
        break;
    case ScannedTree::Removal::Changed:
        report.changed.append(target.path);
        break;
    }
    if (!result.keptMount.isEmpty()) {
        report.mountsLeft.append(result.keptMount);
    }
    // The log keeps why a removal failed; a removal from the home folder is not logged.
    if (target.homeRelative) {
        return;
    }
    if (!result.keptMount.isEmpty()) {
        SystemLog::write(u"Left %1 as it is: another file system is mounted there"_s.arg(result.keptMount));
    }
    if (logPathFirst) {
        SystemLog::write(u"Removing "_s + target.path);
        SystemLog::write(result.error == 0 ? u"Removed without error"_s : errorText(result.error));
    } else if (result.error != 0) {
        SystemLog::write(u"Could not remove %1: %2"_s.arg(target.path, errorText(result.error)));
    }
}
