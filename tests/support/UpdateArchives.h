#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// What an update server serves, made for the tests: sealed containers and zip archives.
QByteArray sealed(const QByteArray& plain, const QString& password);
// A rule database with one threat `name`, sealed with the shipped password.
QByteArray rules(const QByteArray& name);
// A zip archive of `files` (name, content); a content starting with "->" is a symbolic link.
QByteArray zipOf(const QList<std::pair<QString, QByteArray>>& files);
