#pragma once

#include <QDBusConnection>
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

// The free desktop's workspace: the file manager's ShowItems over D-Bus, else the parent folder
// opened with xdg-open; the terminal chosen by $TERMINAL or the system's terminal emulator.
class DesktopWorkspace : public Workspace {
public:
    explicit DesktopWorkspace(QDBusConnection bus = QDBusConnection::sessionBus());
    void selectFile(const QString& path, const QString& rootPath) override;
    void openTerminal() override;
    void openURL(const QUrl& url) override;

    // The file URL of an on-disk path in its text form, each byte as on disk.
    static QString fileUrl(const QString& path);

private:
    QDBusConnection bus;
};
