#pragma once

#include <QString>

#include <functional>

// Desktop notifications.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Posts a notification; `fallback` runs when no notification service takes it.
    virtual void notify(const QString& title, const QString& subtitle, const QString& text,
                        const std::function<void()>& fallback) = 0;
};
