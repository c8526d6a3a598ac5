#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running instance per account: the first one listens on a local socket; a later start
// asks it to show its window and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    // The account's socket in `folder`, one of its own (nobody else can take it).
    static QString nameIn(const QString& folder);

    // Asks a running instance to show itself; true when one answered.
    bool notifyRunning();
    // Starts listening; false when the name could not be taken.
    bool listen();

signals:
    void showRequested();

private:
    QString name;
    QLocalServer server;
};
