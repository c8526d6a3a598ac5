/*
 * Each append builds a Detection and passes it through add, which runs the allowed test and then,
 * under the lock, files the detection with the allowed ones or the threats unless the list is
 * closed; every reader copies under the same lock.
 */
#include "scan/DetectionList.h"

void DetectionList::add(Detection detection)
{
    // The test runs before the lock is taken; with no test set, every detection counts as a
    // threat.
    const bool allowed = allowedTest && allowedTest(detection.path(), detection.threatName());
    QMutexLocker lock(&mutex);
    // Once closed, a detection is dropped whether allowed or not.
    if (!closed) {
        (allowed ? allowedEntries : entries).append(std::move(detection));
    }
}

void DetectionList::append(const QString& record)
{
    add(Detection{record, -1, std::nullopt});
}

void DetectionList::append(const QString& path, const QString& threatName, const std::optional<FileIdentity>& identity)
{
    // Path "/a:b", threat "X": record "/a:b:X", pathLength 4, so path() gives "/a:b" and not "/a".
    add(Detection{path + u':' + threatName, path.size(), identity});
}

void DetectionList::appendRecord(const QString& record, qsizetype pathLength,
                                 const std::optional<FileIdentity>& identity)
{
    add(Detection{record, pathLength, identity});
}

qsizetype DetectionList::count() const
{
    QMutexLocker lock(&mutex);
    // Allowed detections are not counted here.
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

QList<Detection> DetectionList::allowed() const
{
    QMutexLocker lock(&mutex);
    return allowedEntries;
}

void DetectionList::close()
{
    QMutexLocker lock(&mutex);
    closed = true;
}
