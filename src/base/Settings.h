#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A store of user defaults, usable from any thread. Writes reach the disk at once and report
// whether they did.
class Settings {
public:
    // The running account's defaults (organisation and application "Quorvex").
    static std::shared_ptr<Settings> standard();
    // Defaults kept in the INI file `path` (tests, and tools that must not touch the account's).
    explicit Settings(const QString& path);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    QString stringForKey(const QString& key) const;
    bool setString(const QString& key, const QString& value);
    QByteArray dataForKey(const QString& key) const;
    bool setData(const QString& key, const QByteArray& value);
    bool contains(const QString& key) const;
    bool remove(const QString& key);
    bool synchronize();
    // The file the defaults live in.
    QString fileName() const;

private:
    Settings();
    class PerThread;
    PerThread& settings() const;
    bool written();

    QString path;
    // Tells this store's per-thread settings objects from those of a store freed before.
    quint64 identity;
};
