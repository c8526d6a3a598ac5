#pragma once

#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QString>

// The free desktop's workspace: the file manager's ShowItems over D-Bus, else the parent folder
// opened with xdg-open; the terminal chosen by $TERMINAL or the system's terminal emulator.
class DesktopWorkspace : public Workspace {
public:
    // `preferredTerminal` ($TERMINAL) is tried before the system's terminal emulators.
    explicit DesktopWorkspace(QString preferredTerminal, QDBusConnection bus = QDBusConnection::sessionBus());
    Result selectFile(const QString& path, const QString& rootPath) override;
    Result openTerminal() override;
    Result openURL(const QUrl& url) override;

    // The file URL of an on-disk path in its text form, each byte as on disk.
    static QString fileUrl(const QString& path);

private:
    QString preferredTerminal;
    QDBusConnection bus;
};
