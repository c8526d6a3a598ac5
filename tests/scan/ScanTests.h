#pragma once

#include "scan/ScanSession.h"

#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <optional>

// Helpers the scan tests share.

// Runs a quick scan to its end; false when it did not end (in 30 s) exactly once.
inline bool runQuickScan(ScanSession& session)
{
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    session.startQuickScan();
    return ended.wait(30000) && ended.size() == 1;
}

inline QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A rule item's text in test tables: `absent` stands for an attribute that is not there.
inline const QString absent = QStringLiteral("<absent>");

inline std::optional<QString> field(const QString& value)
{
    return value == absent ? std::nullopt : std::optional<QString>(value);
}
