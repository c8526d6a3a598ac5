/*
 * Keeps one running instance per account through a local socket. A new start first calls
 * notifyRunning to reach an instance that is already listening, and calls listen to take the name
 * only when nobody answers. The listening instance emits showRequested for every message that
 * contains "show".
 */
#include "app/SingleInstance.h"

#include <QLocalSocket>

#include <unistd.h>

using namespace Qt::StringLiterals;

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , name(std::move(name))
{
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            // Each accepted socket hangs up after its first read and deletes itself once it is
            // disconnected, which lets the sender's waitForDisconnected return.
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->readAll().contains("show")) {
                    emit showRequested();
                }
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString SingleInstance::nameIn(const QString& folder)
{
    // The account's user id in the name keeps the sockets of accounts sharing one folder apart:
    // uid 501 gives "quorvex-501.socket".
    return folder + u"/quorvex-%1.socket"_s.arg(::getuid());
}

bool SingleInstance::notifyRunning()
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(1000)) {
        return false;
    }
    socket.write("show\n");
    socket.waitForBytesWritten(1000);
    socket.waitForDisconnected(1000);
    return true;
}

bool SingleInstance::listen()
{
    // UserAccessOption limits connections to this account.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (server.listen(name)) {
        return true;
    }
    // A socket left behind by an instance that did not end cleanly: nobody answers on it.
    QLocalServer::removeServer(name);
    return server.listen(name);
}
