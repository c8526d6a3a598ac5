#pragma once

#include "base/CancellationToken.h"
#include "base/Settings.h"
#include "platform/AccessPrompt.h"
#include "platform/ScanContext.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Access to folders outside the application's own data, granted by the user once per folder and
// remembered across launches. A grant is a record in the user defaults under "bd_" + the folder's
// file URL; a grant covers the folder and everything below it. When no record covers a path the
// user is asked through the context's access prompt, on the main thread.
class FolderAccess {
public:
    // A new access object for the defaults and prompt of `context`. A wait for the prompt from a
    // worker thread ends, as a refusal, when `cancel` is cancelled.
    static std::unique_ptr<FolderAccess> fileAccess(const ScanContext& context,
                                                            const CancellationToken& cancel = {});
    FolderAccess(std::shared_ptr<Settings> defaults, std::shared_ptr<AccessPrompt> asker,
                         const CancellationToken& cancel);

    // Texts of the access prompt.
    QString title;
    QString message;
    QString prompt;

    // Records a grant for the folder `path` when a grant already covers it; returns the record's
    // data, or nothing when the path is not covered yet or is no folder.
    QByteArray persistPermissionPath(const QString& path);

    // Runs `block` on the calling thread while access to `path` is held and returns true; asks the
    // user when no grant covers the path. A refusal returns false without running the block. With
    // `persist` a chosen folder is recorded for the next time.
    bool accessFilePath(const QString& path, bool persist, const std::function<void()>& block);

    // The same from the main thread without waiting: `done` is called once, on the main thread,
    // when access to `path` is held or was refused (with why). `access` lives until then.
    static void request(std::shared_ptr<FolderAccess> access, const QString& path, bool persist,
                        std::function<void(bool granted, const QString& problem)> done);

    // The guarded access every part uses: records the permission for `path` where a grant covers
    // it already, then runs `block` with access to `path`, recording a folder the user chooses.
    bool withPersistentAccess(const QString& path, const std::function<void()>& block);

    // Why the last access failed, or the grant chosen could not be recorded ("" when neither).
    QString lastProblem() const { return problem; }
    // The scanned system's root: folders above it are never offered ("/" unless set).
    void setSystemRoot(const QString& root) { systemRoot = root; }

    // The user-defaults key of the grant record for `path`.
    static QString bookmarkKey(const QString& path);

private:
    // The nearest folder at or above the path with a grant that still resolves.
    std::optional<QString> usableGrantFor(const QString& resolvedPath, bool includeRunGrants);
    bool storeGrant(const QString& resolvedPath);
    // Asks the prompt and waits for its answer: from a worker, on the main thread; on the main
    // thread only a prompt that answers at once. Nothing when the question was abandoned.
    std::optional<std::optional<QString>> askUser(const AccessRequest& request);
    // Whether `chosen` grants `resolved`; the grant is recorded as asked.
    bool accepted(const AncestorFolderFilter& delegate, const std::optional<QString>& chosen, bool persist,
                  const QString& resolved);

    std::shared_ptr<Settings> defaults;
    std::shared_ptr<AccessPrompt> asker;
    CancellationToken cancel;
    QString problem;
    QString systemRoot = QStringLiteral("/");
};
