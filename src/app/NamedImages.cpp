#include "app/NamedImages.h"

#include <QFile>

using namespace Qt::StringLiterals;

QString NamedImages::resourcePath(const QString& name)
{
    QString base = name;
    if (base.endsWith(u".png"_s)) {
        base.chop(4);
    }
    return u":/images/"_s + base + u".svg"_s;
}

bool NamedImages::exists(const QString& name)
{
    return QFile::exists(resourcePath(name));
}

QIcon NamedImages::icon(const QString& name)
{
    // SVG through the icon engine: drawn afresh at every size and device-pixel ratio.
    return exists(name) ? QIcon(resourcePath(name)) : QIcon();
}
