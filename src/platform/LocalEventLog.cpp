#include "platform/LocalEventLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

void append(const QJsonObject& event)
{
    const QString file = LocalEventLog::logFile();
    QDir().mkpath(QFileInfo(file).path());
    QFile log(file);
    // Lost events change nothing for the user: a failure is not reported.
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QJsonObject line = event;
        line.insert(u"time"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }
}

} // namespace

QString LocalEventLog::logFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/telemetry.jsonl"_s;
}

void LocalEventLog::start(const QString& appSecret, const QStringList& services)
{
    QJsonArray names;
    for (const QString& service : services) {
        names.append(service);
    }
    append(QJsonObject{{u"start"_s, appSecret}, {u"services"_s, names}});
}

void LocalEventLog::trackEvent(const QString& name)
{
    append(QJsonObject{{u"event"_s, name}});
}
