#pragma once

#include <QMutex>
#include <QStringList>

// The detection records of a scan, in the order found. Appended from the rule pass, the
// certificate and bundle checks and the engine reader; read on the main thread.
class DetectionList {
public:
    void append(const QString& record);
    qsizetype count() const;
    QStringList snapshot() const;
    // Starts a new, empty list.
    void reset();

private:
    mutable QMutex mutex;
    QStringList records;
};
