#pragma once

#include <QString>
#include <QUrl>

// The desktop around the application: showing a file in the file manager and opening a
// terminal. Both are requests to other programs; their failures are not reported.
class Workspace {
public:
    virtual ~Workspace() = default;
    // Shows `path` selected in a file viewer opened on `rootPath`.
    virtual void selectFile(const QString& path, const QString& rootPath) = 0;
    // Opens the terminal application.
    virtual void openTerminal() = 0;
    // Opens `url` with the desktop's program for it (the browser, the mail program).
    virtual void openURL(const QUrl& url) = 0;
};
