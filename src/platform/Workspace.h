#pragma once

#include "base/Result.h"

#include <QString>
#include <QUrl>

#include <functional>

// The desktop around the application: showing a file in the file manager, opening a terminal,
// opening a link. Each is a request to another program; a failure says which program is missing.
// A request that fails later inside the program it went to (the desktop's opener exits with an
// error) is told to the late-failure handler, with the path or address to use by hand.
class Workspace {
public:
    virtual ~Workspace() = default;
    // Shows `path` selected in a file viewer opened on `rootPath`.
    virtual Result selectFile(const QString& path, const QString& rootPath) = 0;
    // Opens the terminal application.
    virtual Result openTerminal() = 0;
    // Opens `url` with the desktop's program for it (the browser, the mail program).
    virtual Result openURL(const QUrl& url) = 0;

    // Who is told of a request that failed after it was handed over (on the main thread).
    using LateFailure = std::function<void(const QString& reason)>;
    void setLateFailure(LateFailure handler) { lateFailure = std::move(handler); }

protected:
    LateFailure lateFailure;
};
