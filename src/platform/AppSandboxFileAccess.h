#pragma once

#include "platform/AccessPrompt.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Access to folders outside the application's own data, granted by the user once per folder and
// remembered across launches. A grant is a record in the user defaults under "bd_" + the folder's
// file URL; a grant covers the folder and everything below it. When no record covers a path the
// user is asked through the installed access prompt, on the main thread.
class AppSandboxFileAccess {
public:
    // A new access object.
    static std::unique_ptr<AppSandboxFileAccess> fileAccess();

    // The prompt asked when nothing covers a path; without one every such request is refused.
    // Folders a prompt granted for one run only are forgotten when another prompt is installed.
    static void setAccessPrompt(std::shared_ptr<AccessPrompt> prompt);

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

    // The user-defaults key of the grant record for `path`.
    static QString bookmarkKey(const QString& path);

    AppSandboxFileAccess();

private:
    // The nearest folder at or above the path with a grant that still resolves.
    std::optional<QString> usableGrantFor(const QString& resolvedPath, bool includeRunGrants);
    void storeGrant(const QString& resolvedPath);
};
