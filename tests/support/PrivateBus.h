#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

// A D-Bus session bus of the test's own: a dbus-daemon started for it and ended with it, its
// socket in a temporary folder of its own (the session configuration would leave one in /tmp).
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address.isEmpty(); }
    // Where programs of the test reach it (DBUS_SESSION_BUS_ADDRESS).
    const QString& busAddress() const { return address; }
    // A new connection to the bus, under `name`.
    QDBusConnection connect(const QString& name) const;

private:
    QTemporaryDir socketFolder;
    QProcess daemon;
    QString address;
    mutable QStringList connections;
};

// A file manager on the bus: records the items it was asked to show.
class FileManagerRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Registers as org.freedesktop.FileManager1 on `bus`.
    bool registerOn(QDBusConnection bus);
    QStringList shown;

public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId);
};

// A notification service on the bus: records the notifications it was given.
class NotificationsRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    bool registerOn(QDBusConnection bus);
    // "summary|body" of each notification.
    QStringList received;

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
};
