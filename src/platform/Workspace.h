#pragma once

#include "base/Result.h"

#include <QString>
#include <QUrl>

// The desktop around the application: showing a file in the file manager, opening a terminal,
// opening a link. Each is a request to another program; a failure says which program is missing
// (the request may still fail later inside that program, which is not seen here).
class Workspace {
public:
    virtual ~Workspace() = default;
    // Shows `path` selected in a file viewer opened on `rootPath`.
    virtual Result selectFile(const QString& path, const QString& rootPath) = 0;
    // Opens the terminal application.
    virtual Result openTerminal() = 0;
    // Opens `url` with the desktop's program for it (the browser, the mail program).
    virtual Result openURL(const QUrl& url) = 0;
};
