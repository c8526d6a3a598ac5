/*
 * Runs a dbus-daemon as a child process and reads the bus address it prints. It hands out named
 * connections, which the destructor closes before killing the daemon. It also provides two
 * recorder services that keep what callers sent them.
 */
#include "support/PrivateBus.h"

using namespace Qt::StringLiterals;

PrivateBus::PrivateBus()
{
    daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s,
                                    u"--address=unix:dir="_s + socketFolder.path()});
    // If the daemon does not start within 10 seconds, the address stays empty and isRunning()
    // reports false.
    if (!daemon.waitForStarted(10000)) {
        return;
    }
    // With --print-address=1 the daemon writes its address on standard output; wait until a whole
    // line is there or a read times out.
    while (!daemon.canReadLine() && daemon.waitForReadyRead(10000)) {
    }
    address = QString::fromUtf8(daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : std::as_const(connections)) {
        QDBusConnection::disconnectFromBus(name);
    }
    daemon.kill();
    daemon.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect(const QString& name) const
{
    // Names are kept so the destructor can disconnect each one before the daemon goes away.
    connections.append(name);
    return QDBusConnection::connectToBus(address, name);
}

bool FileManagerRecorder::registerOn(QDBusConnection bus)
{
    return bus.registerService(u"org.freedesktop.FileManager1"_s) &&
           bus.registerObject(u"/org/freedesktop/FileManager1"_s, this, QDBusConnection::ExportScriptableSlots);
}

void FileManagerRecorder::ShowItems(const QStringList& uris, const QString& /*startupId*/)
{
    shown.append(uris);
}

bool NotificationsRecorder::registerOn(QDBusConnection bus)
{
    return bus.registerService(u"org.freedesktop.Notifications"_s) &&
           bus.registerObject(u"/org/freedesktop/Notifications"_s, this, QDBusConnection::ExportScriptableSlots);
}

uint NotificationsRecorder::Notify(const QString& /*appName*/, uint /*replacesId*/, const QString& /*appIcon*/,
                                   const QString& summary, const QString& body, const QStringList& /*actions*/,
                                   const QVariantMap& /*hints*/, int /*timeout*/)
{
    received.append(summary + u'|' + body);
    // The running count serves as the notification id, so ids start at 1 and grow.
    return uint(received.size());
}
