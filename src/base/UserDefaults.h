#pragma once

#include <QByteArray>
#include <QString>

// The application's user defaults (organisation and application "Quorvex"), usable from any
// thread. Writes reach the disk at once.
class UserDefaults {
public:
    static QString stringForKey(const QString& key);
    static void setString(const QString& key, const QString& value);
    static QByteArray dataForKey(const QString& key);
    static void setData(const QString& key, const QByteArray& value);
    static bool contains(const QString& key);
    static void remove(const QString& key);
    static void synchronize();
};
