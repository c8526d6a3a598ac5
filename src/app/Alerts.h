#pragma once

#include <QString>

#include <functional>

class QWidget;

// Alerts with one "OK" button, modal to the window they belong to: a warning for what failed or
// needs the user, information for what went well. `closed` runs when the user has dismissed one.
// Never blocks: the caller goes on at once.
class Alerts {
public:
    static void warning(QWidget* window, const QString& message, const QString& informative,
                        const std::function<void()>& closed = {});
    static void information(QWidget* window, const QString& message, const QString& informative,
                            const std::function<void()>& closed = {});
};
