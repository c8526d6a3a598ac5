#pragma once

#include <QIcon>
#include <QString>

// The application's named images: SVG files compiled in under ":/images". A name is looked up
// as given, with a ".png" ending dropped ("check.png" is check.svg).
class NamedImages {
public:
    static QString resourcePath(const QString& name);
    static bool exists(const QString& name);
    static QIcon icon(const QString& name);
};
