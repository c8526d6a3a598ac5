#include "base/UserDefaults.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {
// One settings object per thread: opening one looks for several files on disk, far too slow for
// the lookups a scan makes per file. Objects of one process share what they hold, so a write on
// one thread is seen on the others at once.
QSettings& settings()
{
    thread_local QSettings perThread(u"Quorvex"_s, u"Quorvex"_s);
    return perThread;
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
    settings().sync();
}

QByteArray UserDefaults::dataForKey(const QString& key)
{
    return settings().value(key).toByteArray();
}

void UserDefaults::setData(const QString& key, const QByteArray& value)
{
    settings().setValue(key, value);
    settings().sync();
}

bool UserDefaults::contains(const QString& key)
{
    return settings().contains(key);
}

void UserDefaults::remove(const QString& key)
{
    settings().remove(key);
    settings().sync();
}

void UserDefaults::synchronize()
{
    settings().sync();
}
