#pragma once

#include <QByteArray>
#include <QString>

// The application's user defaults (organisation and application "Quorvex"). Every call opens its
// own settings object, so any thread may use them.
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
