#pragma once

#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

// An HTTP server on 127.0.0.1 for the tests: it serves the files of its own folder, and for a
// path it is told so, answers with a status of its choice, accepts and never answers, or sends
// half of the body and closes the connection.
class LocalHttpServer : public QObject {
    Q_OBJECT

public:
    enum class Behaviour { Serve, Stall, CloseHalfway };

    LocalHttpServer();
    QUrl base() const;
    // The folder whose files are served ("/name" is the file "name").
    QString folder() const { return files.path(); }
    void writeFile(const QString& name, const QByteArray& content);
    void setBehaviour(const QString& path, Behaviour behaviour) { behaviours.insert(path, behaviour); }
    void setStatus(const QString& path, int status) { statuses.insert(path, status); }
    int requestsFor(const QString& path) const { return requests.value(path); }

private:
    void answer(class QTcpSocket* socket, const QString& path);

    QTcpServer server;
    QTemporaryDir files;
    QHash<QString, Behaviour> behaviours;
    QHash<QString, int> statuses;
    QHash<QString, int> requests;
};
