#pragma once

#include <QString>
#include <QStringList>

// The telemetry client: a minimal local one. `start` opens a session and `trackEvent` records an
// event, each as one JSON line in "telemetry.jsonl" of the application data folder. Nothing
// leaves the machine: there is no ingestion address configured.
class LocalEventLog {
public:
    // The file the events go to.
    static QString logFile();
    static void start(const QString& appSecret, const QStringList& services);
    static void trackEvent(const QString& name);
};
