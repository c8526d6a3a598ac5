#pragma once

#include "platform/FileIdentity.h"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <optional>

// One detection: its record text ("path:threat", or an engine output line) and, when the path is
// known, where the path ends in it, so a path that holds a colon itself is never cut short.
struct Detection {
    QString record;
    // Length of the path at the front of the record; -1 when only the record text is known.
    qsizetype pathLength = -1;
    // What the scan found at the path when it detected it; acts on it later leave anything else.
    std::optional<FileIdentity> identity;

    // Where the path ends: the length known, else the first colon (a file name may hold a colon,
    // so the length is kept wherever it is known); -1 when the record has no colon at all.
    qsizetype pathEnd() const { return pathLength >= 0 ? pathLength : record.indexOf(u':'); }
    // The record split there: the path (the whole record without a colon) and the threat's name.
    QString path() const { return pathEnd() < 0 ? record : record.left(pathEnd()); }
    QString threatName() const { return pathEnd() < 0 ? QString() : record.mid(pathEnd() + 1); }
};

// The detections of one scan, in the order found. Appended from the rule pass, the certificate
// and bundle checks and the engine reader; read on the main thread. Once the scan has ended the
// list is closed: what a worker still appends then is dropped, so the rows, the count and the
// records shown never disagree. Detections the user allowed are set apart as they arrive: they
// are counted and listed, never taken for threats.
class DetectionList {
public:
    // Whether a detection (its path as the record names it, its threat's name) is allowed. Set
    // before anything is appended; called on the appending thread, outside the list's lock.
    using AllowedTest = std::function<bool(const QString& path, const QString& threatName)>;
    void setAllowedTest(AllowedTest test) { allowedTest = std::move(test); }

    void append(const QString& record);
    void append(const QString& path, const QString& threatName,
                const std::optional<FileIdentity>& identity = std::nullopt);
    // A record whose path is its first `pathLength` characters (an engine line).
    void appendRecord(const QString& record, qsizetype pathLength,
                      const std::optional<FileIdentity>& identity = std::nullopt);
    qsizetype count() const;
    QStringList snapshot() const;
    QList<Detection> detections() const;
    // The detections that were allowed, in the order found.
    QList<Detection> allowed() const;
    void close();

private:
    void add(Detection detection);

    AllowedTest allowedTest;
    mutable QMutex mutex;
    QList<Detection> entries;
    QList<Detection> allowedEntries;
    bool closed = false;
};
