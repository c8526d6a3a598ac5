#include "base/SystemLocations.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QMutex overridesMutex;
QString rootOverride;
QString homeOverride;

// What setRoot/setHomeDirectory gave, else the environment variable; "" when neither is set.
QString configured(const QString& override, const char* variable)
{
    QMutexLocker lock(&overridesMutex);
    return override.isEmpty() ? qEnvironmentVariable(variable) : override;
}

} // namespace

QString SystemLocations::root()
{
    const QString value = configured(rootOverride, "QUORVEX_ROOT");
    return value.isEmpty() ? u"/"_s : QDir::cleanPath(QDir(value).absolutePath());
}

void SystemLocations::setRoot(const QString& directory)
{
    QMutexLocker lock(&overridesMutex);
    rootOverride = directory;
}

QString SystemLocations::homeDirectory()
{
    const QString value = configured(homeOverride, "QUORVEX_HOME");
    return value.isEmpty() ? QDir::homePath() : value;
}

void SystemLocations::setHomeDirectory(const QString& directory)
{
    QMutexLocker lock(&overridesMutex);
    homeOverride = directory;
}

QString SystemLocations::underRoot(const QString& absolutePath)
{
    const QString base = root();
    if (base == u"/"_s) {
        return absolutePath.startsWith(u'/') ? absolutePath : QString(u'/' + absolutePath);
    }
    if (absolutePath == u"/"_s) {
        return base;
    }
    if (absolutePath.startsWith(u'/')) {
        return base + absolutePath;
    }
    return base + u'/' + absolutePath;
}

QString SystemLocations::realHome()
{
    return realHomeFrom(homeDirectory());
}

QString SystemLocations::realHomeFrom(const QString& homeDirectory)
{
    if (homeDirectory.isEmpty()) {
        return QString();
    }
    QString standardised = QDir::cleanPath(homeDirectory);
    if (!standardised.startsWith(u'/')) {
        standardised.prepend(u'/');
    }
    const QStringList pieces = standardised.split(u'/');
    if (pieces.size() < 3) {
        return standardised;
    }
    return u"/"_s + pieces.at(1) + u'/' + pieces.at(2);
}

QString SystemLocations::documentsFolder()
{
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    return folders.isEmpty() ? QDir::homePath() + u"/Documents"_s : folders.first();
}
