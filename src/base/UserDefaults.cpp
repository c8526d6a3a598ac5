#include "base/UserDefaults.h"

#include <QSettings>

#include <atomic>
#include <unordered_map>

using namespace Qt::StringLiterals;

// One settings object per thread and store: opening one looks for several files on disk, far too
// slow for lookups made often, and a settings object must not be shared between threads. Objects
// of one process for the same file share what they hold, so a write on one thread is seen on the
// others at once.
class UserDefaults::Settings : public QSettings {
public:
    using QSettings::QSettings;
};

namespace {

std::atomic<quint64> nextIdentity{1};

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    return std::shared_ptr<UserDefaults>(new UserDefaults());
}

UserDefaults::UserDefaults()
    : identity(nextIdentity++)
{}

UserDefaults::UserDefaults(const QString& path)
    : path(path)
    , identity(nextIdentity++)
{}

UserDefaults::~UserDefaults() = default;

UserDefaults::Settings& UserDefaults::settings() const
{
    thread_local std::unordered_map<quint64, std::unique_ptr<Settings>> perThread;
    std::unique_ptr<Settings>& slot = perThread[identity];
    if (!slot) {
        slot = path.isEmpty() ? std::make_unique<Settings>(u"Quorvex"_s, u"Quorvex"_s)
                              : std::make_unique<Settings>(path, QSettings::IniFormat);
    }
    return *slot;
}

bool UserDefaults::written()
{
    settings().sync();
    return settings().status() == QSettings::NoError;
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = settings().value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool UserDefaults::setString(const QString& key, const QString& value)
{
    settings().setValue(key, value);
    return written();
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    return settings().value(key).toByteArray();
}

bool UserDefaults::setData(const QString& key, const QByteArray& value)
{
    settings().setValue(key, value);
    return written();
}

bool UserDefaults::contains(const QString& key) const
{
    return settings().contains(key);
}

bool UserDefaults::remove(const QString& key)
{
    settings().remove(key);
    return written();
}

bool UserDefaults::synchronize()
{
    return written();
}

QString UserDefaults::fileName() const
{
    return settings().fileName();
}
