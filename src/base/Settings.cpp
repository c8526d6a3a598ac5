#include "base/Settings.h"

#include <QSettings>

#include <atomic>
#include <unordered_map>

using namespace Qt::StringLiterals;

// One settings object per thread and store: opening one looks for several files on disk, far too
// slow for lookups made often, and a settings object must not be shared between threads. Objects
// of one process for the same file share what they hold, so a write on one thread is seen on the
// others at once.
class Settings::PerThread : public QSettings {
public:
    using QSettings::QSettings;
};

namespace {

std::atomic<quint64> nextIdentity{1};

} // namespace

std::shared_ptr<Settings> Settings::standard()
{
    return std::shared_ptr<Settings>(new Settings());
}

Settings::Settings()
    : identity(nextIdentity++)
{}

Settings::Settings(const QString& path)
    : path(path)
    , identity(nextIdentity++)
{}

Settings::~Settings() = default;

Settings::PerThread& Settings::settings() const
{
    thread_local std::unordered_map<quint64, std::unique_ptr<PerThread>> perThread;
    std::unique_ptr<PerThread>& slot = perThread[identity];
    if (!slot) {
        slot = path.isEmpty() ? std::make_unique<PerThread>(u"Quorvex"_s, u"Quorvex"_s)
                              : std::make_unique<PerThread>(path, QSettings::IniFormat);
    }
    return *slot;
}

bool Settings::written()
{
    settings().sync();
    return settings().status() == QSettings::NoError;
}

QString Settings::stringForKey(const QString& key) const
{
    const QVariant value = settings().value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool Settings::setString(const QString& key, const QString& value)
{
    settings().setValue(key, value);
    return written();
}

QByteArray Settings::dataForKey(const QString& key) const
{
    return settings().value(key).toByteArray();
}

bool Settings::setData(const QString& key, const QByteArray& value)
{
    settings().setValue(key, value);
    return written();
}

bool Settings::contains(const QString& key) const
{
    return settings().contains(key);
}

bool Settings::remove(const QString& key)
{
    settings().remove(key);
    return written();
}

bool Settings::synchronize()
{
    return written();
}

QString Settings::fileName() const
{
    return settings().fileName();
}
