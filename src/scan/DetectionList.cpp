#include "scan/DetectionList.h"

void DetectionList::append(const QString& record)
{
    QMutexLocker lock(&mutex);
    if (!closed) {
        entries.append(Detection{record, -1});
    }
}

void DetectionList::append(const QString& path, const QString& threatName)
{
    QMutexLocker lock(&mutex);
    if (!closed) {
        entries.append(Detection{path + u':' + threatName, path.size()});
    }
}

void DetectionList::appendRecord(const QString& record, qsizetype pathLength)
{
    QMutexLocker lock(&mutex);
    if (!closed) {
        entries.append(Detection{record, pathLength});
    }
}

qsizetype DetectionList::count() const
{
    QMutexLocker lock(&mutex);
    return entries.size();
}

QStringList DetectionList::snapshot() const
{
    QMutexLocker lock(&mutex);
    QStringList records;
    records.reserve(entries.size());
    for (const Detection& detection : entries) {
        records.append(detection.record);
    }
    return records;
}

QList<Detection> DetectionList::detections() const
{
    QMutexLocker lock(&mutex);
    return entries;
}

void DetectionList::close()
{
    QMutexLocker lock(&mutex);
    closed = true;
}
