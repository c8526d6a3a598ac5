#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Opens the rule database of a quick scan: reads the store's encrypted database and decrypts it,
// or reads a plain rule document. Runs on a worker thread; its result goes out as a queued signal
// carrying the scan's id.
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
    void opened(quint64 scanId, const QByteArray& document);
    void failed(quint64 scanId, const QString& reason);

private:
    Parameters parameters;
};
