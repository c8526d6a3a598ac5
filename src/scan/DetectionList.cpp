#include "scan/DetectionList.h"

void DetectionList::append(const QString& record)
{
    QMutexLocker lock(&mutex);
    records.append(record);
}

qsizetype DetectionList::count() const
{
    QMutexLocker lock(&mutex);
    return records.size();
}

QStringList DetectionList::snapshot() const
{
    QMutexLocker lock(&mutex);
    return records;
}

void DetectionList::reset()
{
    QMutexLocker lock(&mutex);
    records = QStringList();
}
