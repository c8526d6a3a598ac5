#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The telemetry client: a minimal local one. `start` opens a session and `trackEvent` records an
// event, each as one JSON line in "telemetry.jsonl" of the application's data folder. Nothing
// leaves the machine: there is no ingestion address configured.
class LocalEventLog {
public:
    // Events go nowhere when the folder is "".
    explicit LocalEventLog(const QString& applicationDataFolder);

    // The file the events go to.
    const QString& logFile() const { return file; }
    void start(const QString& appSecret, const QStringList& services) const;
    void trackEvent(const QString& name) const;

private:
    void append(const QJsonObject& event) const;

    QString file;
};
