/*
 * Posts desktop notifications through the session bus's notification service. `message` builds one
 * Notify call, `notify` sends it without waiting and falls back when the bus is down or the call
 * fails, and `post` sends it and blocks.
 */
#include "platform/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>

using namespace Qt::StringLiterals;

DesktopNotifier::DesktopNotifier(QDBusConnection connection)
    : bus(std::move(connection))
{}

void DesktopNotifier::notify(const QString& title, const QString& subtitle, const QString& text,
                             const std::function<void()>& fallback)
{
    if (!bus.isConnected()) {
        if (fallback) {
            fallback();
        }
        return;
    }
    const QDBusMessage call = message(title, subtitle, text);
    // Never waited for: a slow service does not hold the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    // The fallback is copied into the lambda and may run after notify has returned, once an error
    // reply or the 10-second timeout comes; the watcher then deletes itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [fallback](QDBusPendingCallWatcher* done) {
        if (done->isError() && fallback) {
            fallback();
        }
        done->deleteLater();
    });
}

QDBusMessage DesktopNotifier::message(const QString& title, const QString& subtitle, const QString& text) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.Notifications"_s,
                                                       u"/org/freedesktop/Notifications"_s,
                                                       u"org.freedesktop.Notifications"_s, u"Notify"_s);
    const QVariantMap hints{{u"sound-name"_s, u"message-new-instant"_s},
                            {u"urgency"_s, QVariant::fromValue(uchar(2))},
                            {u"desktop-entry"_s, QStringLiteral(QUORVEX_APP_ID)}};
    // Notify's arguments in order: application name, 0 for a new notification rather than a
    // replacement, the icon, summary, body with subtitle and text on two lines, no actions, the
    // hints, and -1 for the server's default expiry.
    call << u"Quorvex"_s << uint(0) << QStringLiteral(QUORVEX_APP_ID) << title << QString(subtitle + u'\n' + text) << QStringList() << hints
         << int(-1);
    return call;
}

bool DesktopNotifier::post(const QString& title, const QString& subtitle, const QString& text, int timeoutMs)
{
    if (!bus.isConnected()) {
        return false;
    }
    // An error reply or a timeout is not a ReplyMessage, so this gives false.
    return bus.call(message(title, subtitle, text), QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}
