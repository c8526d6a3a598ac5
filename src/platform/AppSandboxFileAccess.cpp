/*
 * Grants are folder paths stored in the user defaults under bookmarkKey, plus run-only grants kept
 * in a set. A lookup resolves the path and then walks from it up through its parents. At each
 * level it checks run grants first, then stored records. When nothing covers the path,
 * accessFilePath asks the installed prompt on the main thread and records the chosen folder. The
 * prompt and the run grants are shared by all instances, guarded by one mutex.
 */
#include "platform/AppSandboxFileAccess.h"

#include "base/MainThread.h"
#include "base/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Guards both installedPrompt and runGrants.
QMutex promptMutex;
std::shared_ptr<AccessPrompt> installedPrompt;
// Folders granted for this run only, by a prompt that does not remember its answers.
QSet<QString> runGrants;

std::shared_ptr<AccessPrompt> currentPrompt()
{
    QMutexLocker lock(&promptMutex);
    // A copy of the pointer is returned, so the prompt stays alive while it is asked even if
    // another one is installed meanwhile.
    return installedPrompt;
}

QString parentOf(const QString& path)
{
    if (path == u"/"_s) {
        return QString();
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/Users/a" gives "/Users", and "/a" gives "/" because its slash is at index 0. "/" gives
    // empty, which ends the upward walks.
    return slash <= 0 ? u"/"_s : path.left(slash);
}

QString nearestExistingFolder(const QString& path)
{
    QString folder = path;
    // Climbs until a path exists; if nothing does, "/" is used.
    while (!folder.isEmpty() && !QFileInfo::exists(folder)) {
        folder = parentOf(folder);
    }
    return folder.isEmpty() ? u"/"_s : folder;
}

// The path standardised, with the symbolic links of its existing part resolved.
QString resolvedPath(const QString& path)
{
    const QString cleaned = QDir::cleanPath(QDir(path).absolutePath());
    const QString existing = nearestExistingFolder(cleaned);
    // If canonicalisation fails, the existing folder is used unresolved.
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) {
        canonical = existing;
    }
    if (existing == u"/"_s) {
        // Suppose /var links to /private/var and /var/x exists: "/var/x/new" becomes
        // "/private/var/x/new". When only "/" exists, the leading slash of the cleaned path is
        // dropped so it is not doubled.
        return cleaned == u"/"_s ? canonical : canonical + cleaned.mid(1);
    }
    return canonical + cleaned.mid(existing.size());
}

} // namespace

AppSandboxFileAccess::AppSandboxFileAccess()
{
    QString displayName = QCoreApplication::applicationName();
    if (displayName.isEmpty()) {
        displayName = u"Quorvex"_s;
    }
    title = u"Allow Access"_s;
    message = displayName + u" needs to access this path to continue. Click Allow to continue."_s;
    prompt = u"Allow"_s;
}

std::unique_ptr<AppSandboxFileAccess> AppSandboxFileAccess::fileAccess()
{
    return std::make_unique<AppSandboxFileAccess>();
}

void AppSandboxFileAccess::setAccessPrompt(std::shared_ptr<AccessPrompt> prompt)
{
    QMutexLocker lock(&promptMutex);
    installedPrompt = std::move(prompt);
    // Run-only grants belong to the prompt that gave them, so they are dropped with it.
    runGrants.clear();
}

QString AppSandboxFileAccess::bookmarkKey(const QString& path)
{
    QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (!url.endsWith(u'/') && QFileInfo(path).isDir()) {
        url += u'/';
    }
    return u"bd_"_s + url;
}

std::optional<QString> AppSandboxFileAccess::usableGrantFor(const QString& resolved, bool includeRunGrants)
{
    for (QString folder = resolved; !folder.isEmpty(); folder = parentOf(folder)) {
        if (includeRunGrants) {
            QMutexLocker lock(&promptMutex);
            if (runGrants.contains(folder)) {
                return folder;
            }
        }
        const QString key = bookmarkKey(folder);
        if (!UserDefaults::contains(key)) {
            continue;
        }
        // A record whose folder is gone cannot be resolved; a grant further up may still cover it.
        if (!QFileInfo(folder).isDir()) {
            continue;
        }
        // The stored data is rewritten to the folder's path whenever it differs.
        if (UserDefaults::dataForKey(key) != folder.toUtf8()) {
            UserDefaults::setData(key, folder.toUtf8());
        }
        return folder;
    }
    return std::nullopt;
}

void AppSandboxFileAccess::storeGrant(const QString& resolved)
{
    const QString key = bookmarkKey(resolved);
    const QByteArray data = resolved.toUtf8();
    if (UserDefaults::dataForKey(key) != data) {
        UserDefaults::setData(key, data);
    }
}

QByteArray AppSandboxFileAccess::persistPermissionPath(const QString& path)
{
    const QString resolved = resolvedPath(path);
    // Only a remembered grant is extended: a grant for this run alone stays that way.
    if (!QFileInfo(resolved).isDir() || !usableGrantFor(resolved, false)) {
        return QByteArray();
    }
    storeGrant(resolved);
    return resolved.toUtf8();
}

bool AppSandboxFileAccess::accessFilePath(const QString& path, bool persist,
                                          const std::function<void()>& block)
{
    const QString resolved = resolvedPath(path);
    if (!usableGrantFor(resolved, true)) {
        const std::shared_ptr<AccessPrompt> asker = currentPrompt();
        if (!asker) {
            return false;
        }
        // The filter is built from the resolved path, so the prompt offers that path and its
        // ancestors.
        const AppSandboxFileAccessOpenSavePanelDelegate delegate(QUrl::fromLocalFile(resolved));
        const AccessPromptTexts texts{title, message, prompt};
        // Shared with the main thread by value: a hand-off abandoned at shutdown may still run.
        const auto chosen = std::make_shared<std::optional<QString>>();
        const bool asked =
            runOnMainThread(QCoreApplication::instance(), [asker, resolved, delegate, texts, chosen] {
                *chosen = asker->askForAccess(resolved, nearestExistingFolder(resolved), delegate, texts);
            });
        // The chosen folder is checked again, because a prompt may return a folder the filter
        // would not enable. A failed hand-off, a refusal or such a folder each return false.
        if (!asked || !*chosen || !delegate.panel(nullptr, QUrl::fromLocalFile(**chosen))) {
            return false;
        }
        // A remembering prompt without `persist` records nothing, so the next call asks again. A
        // non-remembering prompt records a run grant whether or not `persist` is set.
        if (persist && asker->remembersAnswers()) {
            storeGrant(resolvedPath(**chosen));
        } else if (!asker->remembersAnswers()) {
            QMutexLocker lock(&promptMutex);
            runGrants.insert(resolvedPath(**chosen));
        }
    }
    // Without a block, the call still returns true once access is held.
    if (block) {
        block();
    }
    return true;
}
