/*
 * Each event becomes one compact JSON object, stamped with the current UTC time, appended as one
 * line to a file in the given folder. start and trackEvent only build the object and pass it to
 * append. append reopens the file for every event, so no handle is held between calls.
 */
#include "platform/LocalEventLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

LocalEventLog::LocalEventLog(const QString& applicationDataFolder)
    : file(applicationDataFolder.isEmpty() ? QString() : applicationDataFolder + u"/telemetry.jsonl"_s)
{}

void LocalEventLog::append(const QJsonObject& event) const
{
    if (file.isEmpty()) {
        return;
    }
    // The folder may not exist yet, so it is created on every call before the file is opened.
    QDir().mkpath(QFileInfo(file).path());
    QFile log(file);
    // Lost events change nothing for the user: a failure is not reported.
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QJsonObject line = event;
        line.insert(u"time"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }
}

void LocalEventLog::start(const QString& appSecret, const QStringList& services) const
{
    QJsonArray names;
    for (const QString& service : services) {
        names.append(service);
    }
    append(QJsonObject{{u"start"_s, appSecret}, {u"services"_s, names}});
}

void LocalEventLog::trackEvent(const QString& name) const
{
    append(QJsonObject{{u"event"_s, name}});
}
