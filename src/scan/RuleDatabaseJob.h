#pragma once

#include "database/ThreatEntry.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// Opens the rule database of a quick scan and reads its rules: reads the store's encrypted
// database and decrypts it, or reads a plain rule document, then parses it. Runs on a worker
// thread; its result goes out as a queued signal carrying the scan's id.
class RuleDatabaseJob : public QObject {
    Q_OBJECT

public:
    struct Parameters {
        quint64 scanId = 0;
        // A plain rule document to read instead of the store's encrypted database, or "".
        QString rulesDocument;
        QString databasePath;
    };

    explicit RuleDatabaseJob(Parameters parameters);
    // The work, on the calling thread.
    void run();

signals:
    void rulesRead(quint64 scanId, const QList<ThreatEntry>& entries);
    void failed(quint64 scanId, const QString& reason);

private:
    // The document's bytes, or nothing with `problem` said.
    std::optional<QByteArray> open(QString& problem) const;

    Parameters parameters;
};
