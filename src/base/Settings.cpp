/*
 * Stores user defaults, either in the account's native settings or in a given INI file. Each
 * thread gets its own QSettings object per store, found through the store's identity number in a
 * thread-local map. Every write syncs at once and reports whether the sync succeeded. The typed
 * accessors map the stored strings to enums, flags and numbers, and each of them has a fixed
 * reading for unset or unknown values.
 */
#include "base/Settings.h"

#include <QSettings>

#include <atomic>
#include <limits>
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

// Starts at 1 and grows with every store. A store created later never finds the per-thread objects
// of a destroyed one, even at the same address.
std::atomic<quint64> nextIdentity{1};

} // namespace

std::shared_ptr<Settings> Settings::standard()
{
    // The default constructor is private, so make_shared cannot reach it, and the pointer is
    // wrapped by hand.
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
    // Each thread has its own map, and the first access on a thread opens a fresh settings object
    // for this store.
    thread_local std::unordered_map<quint64, std::unique_ptr<PerThread>> perThread;
    // operator[] inserts an empty slot for an identity not seen yet on this thread.
    std::unique_ptr<PerThread>& slot = perThread[identity];
    if (!slot) {
        // An empty path means the account's native store, and any other path means that INI file.
        slot = path.isEmpty() ? std::make_unique<PerThread>(u"Quorvex"_s, u"Quorvex"_s)
                              : std::make_unique<PerThread>(path, QSettings::IniFormat);
    }
    return *slot;
}

bool Settings::written()
{
    // sync writes the pending changes to disk, and the status it leaves tells whether that worked.
    settings().sync();
    return settings().status() == QSettings::NoError;
}

QString Settings::stringForKey(const QString& key) const
{
    const QVariant value = settings().value(key);
    // A stored value that is not a string reads as "", the same as an unset key.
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

namespace {

std::optional<qint64> positiveNumber(const QString& text)
{
    bool number = false;
    const qint64 value = text.toLongLong(&number);
    // Non-numeric text, zero and negative numbers give nullopt: "12" gives 12, while "0", "-5" and
    // "abc" give nothing.
    return number && value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

bool Settings::accessStepDone() const
{
    // Any text of two characters or more counts, so "Permis" does, but "" and "x" do not.
    return stringForKey(u"accessSandboxAcceptat"_s).size() > 1;
}

bool Settings::setAccessStepDone()
{
    return setString(u"accessSandboxAcceptat"_s, u"Permis"_s);
}

bool Settings::wholeDiskGranted() const
{
    return stringForKey(u"permisWholeHDD"_s) == u"Permis"_s;
}

bool Settings::setWholeDiskGranted()
{
    return setString(u"permisWholeHDD"_s, u"Permis"_s);
}

bool Settings::welcomed() const
{
    // Any non-empty value counts, not only "newOne".
    return !stringForKey(u"utilizatoriNoi"_s).isEmpty();
}

bool Settings::setWelcomed()
{
    return setString(u"utilizatoriNoi"_s, u"newOne"_s);
}

Settings::Removal Settings::removal() const
{
    // Unset or unrecognised values read as Quarantine; only the exact text "delete" selects
    // Delete.
    return stringForKey(u"removal"_s) == u"delete"_s ? Removal::Delete : Removal::Quarantine;
}

bool Settings::setRemoval(Removal removal)
{
    return setString(u"removal"_s, removal == Removal::Delete ? u"delete"_s : u"quarantine"_s);
}

Settings::Engine Settings::engine() const
{
    // Only "clamscan" selects Clamscan; anything else, including unset, is Service.
    return stringForKey(u"engine"_s) == u"clamscan"_s ? Engine::Clamscan : Engine::Service;
}

bool Settings::setEngine(Engine engine)
{
    return setString(u"engine"_s, engine == Engine::Clamscan ? u"clamscan"_s : u"service"_s);
}

bool Settings::systemSignatures() const
{
    // Only "off" disables this, so an unset key reads as on.
    return stringForKey(u"systemSignatures"_s) != u"off"_s;
}

bool Settings::setSystemSignatures(bool on)
{
    return setString(u"systemSignatures"_s, on ? u"on"_s : u"off"_s);
}

bool Settings::verdictCache() const
{
    return stringForKey(u"verdictCache"_s) != u"off"_s;
}

bool Settings::setVerdictCache(bool on)
{
    return setString(u"verdictCache"_s, on ? u"on"_s : u"off"_s);
}

QString Settings::maxFileSize() const
{
    return stringForKey(u"maxFileSize"_s);
}

bool Settings::setMaxFileSize(const QString& size)
{
    return setString(u"maxFileSize"_s, size);
}

std::optional<int> Settings::yaraTimeLimit() const
{
    const std::optional<qint64> seconds = positiveNumber(stringForKey(u"yaraTimeLimit"_s));
    // Values above the int range are dropped: "3000000000" gives nullopt instead of a wrapped
    // number.
    return seconds && *seconds <= std::numeric_limits<int>::max() ? std::optional<int>(int(*seconds)) : std::nullopt;
}

bool Settings::setYaraTimeLimit(int seconds)
{
    return setString(u"yaraTimeLimit"_s, QString::number(seconds));
}

std::optional<qint64> Settings::quarantineItemLimitMB() const
{
    return positiveNumber(stringForKey(u"quarantineItemLimitMB"_s));
}

std::optional<qint64> Settings::quarantineTotalLimitMB() const
{
    return positiveNumber(stringForKey(u"quarantineTotalLimitMB"_s));
}

std::optional<qint64> Settings::quarantineRetentionDays() const
{
    return positiveNumber(stringForKey(u"quarantineRetentionDays"_s));
}

bool Settings::setQuarantineLimits(qint64 itemMB, qint64 totalMB, qint64 retentionDays)
{
    // The writes run in order and stop at the first failure, leaving the later keys as they were.
    return setString(u"quarantineItemLimitMB"_s, QString::number(itemMB)) &&
           setString(u"quarantineTotalLimitMB"_s, QString::number(totalMB)) &&
           setString(u"quarantineRetentionDays"_s, QString::number(retentionDays));
}

Settings::CloseChoice Settings::closeWithProtection() const
{
    const QString choice = stringForKey(u"closeWithProtection"_s);
    // Unset or unknown text reads as Ask.
    return choice == u"quit"_s ? CloseChoice::Quit : choice == u"background"_s ? CloseChoice::Background : CloseChoice::Ask;
}

bool Settings::setCloseWithProtection(CloseChoice choice)
{
    if (choice == CloseChoice::Ask) {
        // Ask is stored as the absence of the key, which is what the getter reads as Ask.
        return remove(u"closeWithProtection"_s);
    }
    return setString(u"closeWithProtection"_s, choice == CloseChoice::Quit ? u"quit"_s : u"background"_s);
}

bool Settings::reviewDeclined() const
{
    return !stringForKey(u"askReview"_s).isEmpty();
}

bool Settings::setReviewDeclined(bool declined)
{
    // Declining false writes "", which reviewDeclined reads as not declined.
    return setString(u"askReview"_s, declined ? u"noReview"_s : QString());
}

QString Settings::ratedVersion() const
{
    return stringForKey(u"versiune"_s);
}

bool Settings::setRatedVersion(const QString& version)
{
    return setString(u"versiune"_s, version);
}

QDateTime Settings::ratingFirstUse() const
{
    // An empty or malformed value gives an invalid QDateTime.
    return QDateTime::fromString(stringForKey(u"ratingFirstUse"_s), Qt::ISODate);
}

bool Settings::setRatingFirstUse(const QDateTime& when)
{
    return setString(u"ratingFirstUse"_s, when.toString(Qt::ISODate));
}

int Settings::ratingUses() const
{
    // Unset or non-numeric values give 0.
    return stringForKey(u"ratingUses"_s).toInt();
}

bool Settings::setRatingUses(int uses)
{
    return setString(u"ratingUses"_s, QString::number(uses));
}
