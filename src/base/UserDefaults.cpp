#include "base/UserDefaults.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {
QSettings settings()
{
    return QSettings(u"Quorvex"_s, u"Quorvex"_s);
}
} // namespace

QString UserDefaults::stringForKey(const QString& key)
{
    const QVariant value = settings().value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void UserDefaults::setString(const QString& key, const QString& value)
{
    settings().setValue(key, value);
}

QByteArray UserDefaults::dataForKey(const QString& key)
{
    return settings().value(key).toByteArray();
}

void UserDefaults::setData(const QString& key, const QByteArray& value)
{
    settings().setValue(key, value);
}

bool UserDefaults::contains(const QString& key)
{
    return settings().contains(key);
}

void UserDefaults::remove(const QString& key)
{
    settings().remove(key);
}

void UserDefaults::synchronize()
{
    settings().sync();
}
