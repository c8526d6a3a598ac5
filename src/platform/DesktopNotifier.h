#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QString>

#include <functional>

// The free desktop's notification service (org.freedesktop.Notifications) over D-Bus: the
// title as the summary, the subtitle and the text as the body, with the default sound.
class DesktopNotifier : public Notifier {
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
    void notify(const QString& title, const QString& subtitle, const QString& text,
                const std::function<void()>& fallback) override;
    // Posts and waits at most `timeoutMs` for the service to take it (a program with no event
    // loop to come back to); whether it did.
    bool post(const QString& title, const QString& subtitle, const QString& text, int timeoutMs);

private:
    QDBusMessage message(const QString& title, const QString& subtitle, const QString& text) const;

    QDBusConnection bus;
};
