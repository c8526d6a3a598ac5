#include "platform/ShippedData.h"

#include "base/FileContent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

ShippedData::ShippedData(QString folder)
    : folder(std::move(folder))
{}

QString ShippedData::locate(const QString& configured)
{
    QStringList candidates;
    if (!configured.isEmpty()) {
        candidates.append(configured);
    }
    if (QCoreApplication::instance()) {
        candidates.append(QCoreApplication::applicationDirPath() + u"/../share/quorvex"_s);
    }
    candidates.append(QString::fromUtf8(QUORVEX_BUILD_DATA_DIR));
    candidates.append(QString::fromUtf8(QUORVEX_INSTALL_DATA_DIR));
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isDir()) {
            return QDir::cleanPath(candidate);
        }
    }
    return QString();
}

QString ShippedData::pathForResource(const QString& name, const QString& type) const
{
    if (folder.isEmpty()) {
        return QString();
    }
    // A resource without a type (an executable) has no dot in its name.
    const QString path = folder + u'/' + name + (type.isEmpty() ? QString() : u'.' + type);
    return QFileInfo(path).isFile() ? path : QString();
}

std::optional<QByteArray> ShippedData::contentsOfResource(const QString& name, const QString& type) const
{
    const QString path = pathForResource(name, type);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return FileContent::readAll(path);
}
