/*
 * Puts text on the desktop clipboard, and reports false when the running application is not a GUI
 * one.
 */
#include "platform/SystemPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

bool SystemPasteboard::setString(const QString& text)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    QGuiApplication::clipboard()->setText(text);
    return true;
}
