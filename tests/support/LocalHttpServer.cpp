/*
 * Serves a test's files over HTTP on the loopback address. Each connection buffers its request
 * until the headers end; then answer counts the request, looks up the path's behaviour and status,
 * and writes one response marked Connection: close.
 */
#include "support/LocalHttpServer.h"

#include <QFile>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

LocalHttpServer::LocalHttpServer()
{
    // Listening without a port lets the system pick a free one, which base() reads back.
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                socket->setProperty("request", request);
                // Data that arrives after the blank line ending the headers is still buffered, but
                // it never triggers a second answer.
                if (!request.contains("\r\n\r\n") || socket->property("answered").toBool()) {
                    return;
                }
                socket->setProperty("answered", true);
                // The path is the second word of the first line ("GET /a HTTP/1.1" gives "/a"); a
                // malformed line gives an empty path.
                const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
                answer(socket, QString::fromLatin1(words.value(1)));
            });
        }
    });
}

QUrl LocalHttpServer::base() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(server.serverPort()));
}

void LocalHttpServer::writeFile(const QString& name, const QByteArray& content)
{
    QFile file(files.path() + u'/' + name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(content);
    }
}

void LocalHttpServer::answer(QTcpSocket* socket, const QString& path)
{
    // Counted before the behaviour is checked, so stalled requests are counted too.
    requests[path] += 1;
    const Behaviour behaviour = behaviours.value(path, Behaviour::Serve);
    if (behaviour == Behaviour::Stall) {
        return;
    }
    QFile file(files.path() + path);
    int status = statuses.value(path, 200);
    QByteArray body;
    if (status == 200) {
        if (file.open(QIODevice::ReadOnly)) {
            body = file.readAll();
        } else {
            status = 404;
        }
    }
    if (status != 200) {
        body = "<html><body>error " + QByteArray::number(status) + "</body></html>";
    }
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Error";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
    // Content-Length announces the whole body but only half is sent (5 of 10 bytes, say), so the
    // client sees a truncated download.
    if (behaviour == Behaviour::CloseHalfway) {
        socket->write(body.left(body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->write(body);
    socket->disconnectFromHost();
}
