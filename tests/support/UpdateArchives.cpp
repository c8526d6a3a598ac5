/*
 * Builds what a test update server serves. `sealed` wraps ContainerSealer, `rules` seals a
 * one-threat rule document with the rule database password, and `zipOf` lays files out in a
 * temporary folder and runs the external zip tool over them.
 */
#include "support/UpdateArchives.h"

#include "database/ContainerSealer.h"
#include "database/DatabaseKeys.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

QByteArray sealed(const QByteArray& plain, const QString& password)
{
    // A seal that fails gives an empty QByteArray, so callers get no separate error.
    return ContainerSealer::seal(plain, password).value_or(QByteArray());
}

QByteArray rules(const QByteArray& name)
{
    return sealed("<?xml version=\"1.0\"?><db><virus name=\"" + name + "\"><item tipul=\"locatia\">/x</item></virus></db>",
                  DatabaseKeys::ruleDatabase());
}

QByteArray zipOf(const QList<std::pair<QString, QByteArray>>& files)
{
    QTemporaryDir folder;
    QStringList names;
    for (const auto& [name, content] : files) {
        const QString path = folder.path() + u'/' + name;
        // A content of "->target" becomes a symbolic link to "target"; the -y flag below stores
        // the link itself rather than what it points to.
        if (content.startsWith("->")) {
            QFile::link(QString::fromUtf8(content.mid(2)), path);
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(content);
        }
        names.append(name);
    }
    QProcess zip;
    zip.setWorkingDirectory(folder.path());
    zip.start(u"zip"_s, QStringList{u"-q"_s, u"-y"_s, u"archive.zip"_s} + names);
    zip.waitForFinished(30000);
    QFile archive(folder.path() + u"/archive.zip"_s);
    archive.open(QIODevice::ReadOnly);
    return archive.readAll();
}
