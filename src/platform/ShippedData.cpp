/*
 * Resolves a named resource to a file in one data folder and reads its bytes; contentsOfResource
 * goes through pathForResource, so an empty folder or a name that is not a file gives nothing.
 */
#include "platform/ShippedData.h"

#include "base/FileContent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

ShippedData::ShippedData(QString folder)
    : folder(std::move(folder))
{}

QString ShippedData::pathForResource(const QString& name, const QString& type) const
{
    if (folder.isEmpty()) {
        return QString();
    }
    // A resource without a type (an executable) has no dot in its name.
    const QString path = folder + u'/' + name + (type.isEmpty() ? QString() : u'.' + type);
    // A folder or a missing entry under that name gives "", the same as no resource at all.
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
