/*
 * Decides whether a path may be accessed and obtains a grant when none exists. Each path is first
 * resolved to an absolute, cleaned form with the links of its existing part resolved.
 * usableGrantFor then walks up to "/" looking for a grant for this run or a stored record. Without
 * one, askUser puts the question: from a worker it posts it to the main thread and polls for the
 * answer, while request asks without waiting. accepted checks that the chosen folder covers the
 * path and records it. problem is cleared at the start of each access and holds why it failed.
 */
#include "platform/FolderAccess.h"

#include "base/MainThread.h"
#include "base/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

QString parentOf(const QString& path)
{
    // "/" has no parent, and the empty result ends the upward walks; "/a" gives "/", "/a/b" gives
    // "/a".
    if (path == u"/"_s) {
        return QString();
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : path.left(slash);
}

QString nearestExistingFolder(const QString& path)
{
    QString folder = path;
    // An empty path skips the loop and gives "/"; a relative name without a slash climbs straight
    // to "/".
    while (!folder.isEmpty() && !QFileInfo::exists(folder)) {
        folder = parentOf(folder);
    }
    return folder.isEmpty() ? u"/"_s : folder;
}

// The path standardised, with the symbolic links of its existing part resolved.
QString resolvedPath(const QString& path)
{
    // absolutePath makes a relative path absolute against the current directory; cleanPath drops
    // ".", ".." and doubled slashes.
    const QString cleaned = QDir::cleanPath(QDir(path).absolutePath());
    const QString existing = nearestExistingFolder(cleaned);
    QString canonical = QFileInfo(existing).canonicalFilePath();
    // When the existing part cannot be resolved, it is kept as it stands.
    if (canonical.isEmpty()) {
        canonical = existing;
    }
    // With "/a/b" where "/a" is missing, existing and canonical are "/", and mid(1) avoids a
    // double slash: "/a/b". With "/x" a link to "/y", "/x/new" becomes "/y" + "/new".
    if (existing == u"/"_s) {
        return cleaned == u"/"_s ? canonical : canonical + cleaned.mid(1);
    }
    return canonical + cleaned.mid(existing.size());
}

} // namespace

FolderAccess::FolderAccess(std::shared_ptr<Settings> defaults,
                                           std::shared_ptr<AccessPrompt> asker, const CancellationToken& cancel)
    : defaults(std::move(defaults))
    , asker(std::move(asker))
    , cancel(cancel)
{
    // An empty application name is replaced by a fixed one, so the message never starts with a
    // blank.
    QString displayName = QCoreApplication::applicationName();
    if (displayName.isEmpty()) {
        displayName = u"Quorvex"_s;
    }
    title = u"Allow Access"_s;
    message = displayName + u" needs to access this path to continue. Click Allow to continue."_s;
    prompt = u"Allow"_s;
}

std::unique_ptr<FolderAccess> FolderAccess::fileAccess(const ScanContext& context,
                                                                       const CancellationToken& cancel)
{
    auto access = std::make_unique<FolderAccess>(context.defaults, context.accessPrompt, cancel);
    access->setSystemRoot(context.locations.root());
    return access;
}

QString FolderAccess::bookmarkKey(const QString& path)
{
    QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (!url.endsWith(u'/') && QFileInfo(path).isDir()) {
        url += u'/';
    }
    return u"bd_"_s + url;
}

std::optional<QString> FolderAccess::usableGrantFor(const QString& resolved, bool includeRunGrants)
{
    // Starts at the path itself, so the nearest covering grant wins.
    for (QString folder = resolved; !folder.isEmpty(); folder = parentOf(folder)) {
        // At each level a grant for this run is checked before a stored record.
        if (includeRunGrants && asker && asker->grantedForThisRun(folder)) {
            return folder;
        }
        const QString key = bookmarkKey(folder);
        if (!defaults->contains(key)) {
            continue;
        }
        // A record whose folder is gone cannot be resolved; a grant further up may still cover it.
        if (!QFileInfo(folder).isDir()) {
            continue;
        }
        // A stale record is replaced by a fresh one; failing that, it still grants this access.
        if (defaults->dataForKey(key) != folder.toUtf8()) {
            defaults->setData(key, folder.toUtf8());
        }
        return folder;
    }
    return std::nullopt;
}

bool FolderAccess::storeGrant(const QString& resolved)
{
    const QString key = bookmarkKey(resolved);
    const QByteArray data = resolved.toUtf8();
    // An identical record is not written again, so renewing an unchanged grant cannot fail.
    if (defaults->dataForKey(key) == data) {
        return true;
    }
    if (!defaults->setData(key, data)) {
        problem = u"the grant of %1 could not be recorded in %2"_s.arg(resolved, defaults->fileName());
        return false;
    }
    return true;
}

QByteArray FolderAccess::persistPermissionPath(const QString& path)
{
    const QString resolved = resolvedPath(path);
    // Only a remembered grant is extended: a grant for this run alone stays that way.
    if (!QFileInfo(resolved).isDir() || !usableGrantFor(resolved, false)) {
        return QByteArray();
    }
    if (!storeGrant(resolved)) {
        return QByteArray();
    }
    return resolved.toUtf8();
}

namespace {

// The answer to one question, waited for by a worker thread while the main thread asks.
struct PendingAnswer {
    std::mutex mutex;
    std::condition_variable given;
    // The outer optional says whether an answer came; the inner one is the chosen folder, or
    // nothing for a refusal.
    std::optional<std::optional<QString>> answer;

    void give(std::optional<QString> chosen)
    {
        {
            std::lock_guard lock(mutex);
            // Only the first answer counts: a cancellation answer and a late answer from the
            // prompt cannot both be kept.
            if (answer) {
                return;
            }
            answer = std::move(chosen);
        }
        given.notify_all();
    }
};

} // namespace

std::optional<std::optional<QString>> FolderAccess::askUser(const AccessRequest& request)
{
    if (isMainThread()) {
        // The window's thread never waits for a dialog: only a prompt that answers at once is
        // asked here (main-thread callers of the window use request()).
        if (!asker->answersAtOnce()) {
            return std::nullopt;
        }
        std::optional<std::optional<QString>> answer;
        // The callback fills the local during ask; if it has not run by the time ask returns,
        // nothing is returned, which callers treat as abandoned.
        asker->ask(request, [&answer](std::optional<QString> chosen) { answer = std::move(chosen); });
        return answer;
    }
    // Everything the main thread touches is its own: a wait abandoned at a stop or at shutdown
    // may leave the question open after this call returned.
    auto pending = std::make_shared<PendingAnswer>();
    const bool posted = runOnMainThread(
        QCoreApplication::instance(),
        [asker = asker, request, pending, cancel = cancel] {
            // A question that reaches the main thread after a stop is answered as abandoned
            // without showing the prompt.
            if (cancel.isCancelled()) {
                pending->give(std::nullopt);
                return;
            }
            asker->ask(request, [pending](std::optional<QString> chosen) { pending->give(std::move(chosen)); });
        },
        &cancel);
    // A question that could not be posted is abandoned at once.
    if (!posted) {
        return std::nullopt;
    }
    std::unique_lock lock(pending->mutex);
    while (!pending->answer) {
        if (cancel.isCancelled() || !QCoreApplication::instance()) {
            return std::nullopt;
        }
        // The token has no way to wake us, so look at it now and then.
        pending->given.wait_for(lock, std::chrono::milliseconds(10));
    }
    return pending->answer;
}

bool FolderAccess::accepted(const AncestorFolderFilter& delegate, const std::optional<QString>& chosen, bool persist,
                            const QString& resolved)
{
    // A refusal fails, and so does a chosen folder that the filter built for the path rejects.
    if (!chosen || !delegate.panel(nullptr, QUrl::fromLocalFile(*chosen))) {
        problem = u"access to %1 was not granted"_s.arg(resolved);
        return false;
    }
    const QString granted = resolvedPath(*chosen);
    // A prompt that remembers no answers gets a grant for this run; otherwise a record is stored
    // only with persist.
    if (!asker->remembersAnswers()) {
        asker->grantForThisRun(granted);
    } else if (persist) {
        // A failed store leaves its reason in problem, but access is still granted.
        storeGrant(granted);
    }
    return true;
}

bool FolderAccess::accessFilePath(const QString& path, bool persist, const std::function<void()>& block)
{
    problem.clear();
    const QString resolved = resolvedPath(path);
    if (!usableGrantFor(resolved, true)) {
        if (!asker) {
            problem = u"access to %1 was not granted"_s.arg(resolved);
            return false;
        }
        const AncestorFolderFilter delegate(QUrl::fromLocalFile(resolved));
        const std::optional<std::optional<QString>> chosen =
            askUser(AccessRequest{resolved, nearestExistingFolder(resolved), delegate, {title, message, prompt}, systemRoot});
        // Cancellation is checked again after the answer, so a stop during the prompt abandons
        // even an answer that was given.
        if (!chosen || cancel.isCancelled()) {
            problem = u"the access request for %1 was abandoned"_s.arg(resolved);
            return false;
        }
        if (!accepted(delegate, *chosen, persist, resolved)) {
            return false;
        }
    }
    // The block runs on the calling thread only after a grant was found or given; without a block
    // the call only reports.
    if (block) {
        block();
    }
    return true;
}

void FolderAccess::request(std::shared_ptr<FolderAccess> access, const QString& path, bool persist,
                           std::function<void(bool granted, const QString& problem)> done)
{
    access->problem.clear();
    const QString resolved = resolvedPath(path);
    // When a grant already exists, or when there is no prompt, done is called before request
    // returns.
    if (access->usableGrantFor(resolved, true)) {
        done(true, QString());
        return;
    }
    if (!access->asker) {
        done(false, u"access to %1 was not granted"_s.arg(resolved));
        return;
    }
    const AncestorFolderFilter delegate(QUrl::fromLocalFile(resolved));
    const AccessRequest question{resolved, nearestExistingFolder(resolved), delegate,
                                 {access->title, access->message, access->prompt}, access->systemRoot};
    // Capturing access keeps the object alive until the prompt calls back.
    access->asker->ask(question, [access, delegate, persist, resolved, done](std::optional<QString> chosen) {
        if (access->cancel.isCancelled()) {
            done(false, u"the access request for %1 was abandoned"_s.arg(resolved));
            return;
        }
        const bool granted = access->accepted(delegate, chosen, persist, resolved);
        done(granted, access->problem);
    });
}

bool FolderAccess::withPersistentAccess(const QString& path, const std::function<void()>& block)
{
    // The result is ignored: recording is best effort, and accessFilePath with persist decides
    // access.
    persistPermissionPath(path);
    return accessFilePath(path, true, block);
}
