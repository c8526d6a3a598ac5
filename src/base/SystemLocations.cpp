/*
 * Holds the root of the scanned system and the scanned user's home directory. It translates paths
 * between the scanned system's names and their places on this disk, and it finds the real home
 * behind a sandbox container.
 */
#include "base/SystemLocations.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

SystemLocations::SystemLocations()
    : SystemLocations(QString(), QString())
{}

// The root is made absolute and cleaned, so a relative or dotted root such as "a/../r/" resolves
// against the working directory.
SystemLocations::SystemLocations(const QString& root, const QString& homeDirectory)
    : rootFolder(root.isEmpty() ? u"/"_s : QDir::cleanPath(QDir(root).absolutePath()))
    , home(homeDirectory.isEmpty() ? QDir::homePath() : homeDirectory)
{}

QString SystemLocations::systemPath(const QString& root, const QString& onDisk)
{
    if (root.isEmpty() || root == u"/"_s || onDisk.isEmpty()) {
        return onDisk;
    }
    if (onDisk == root) {
        return u"/"_s;
    }
    // With root "/mnt/r", "/mnt/r/Users/ana" gives "/Users/ana". "/mnt/rx/y" stays as it is,
    // because the prefix must end at a "/".
    return onDisk.startsWith(root + u'/') ? onDisk.mid(root.size()) : onDisk;
}

QString SystemLocations::underRoot(const QString& absolutePath) const
{
    if (rootFolder == u"/"_s) {
        // With root "/" the path is only given a leading "/" if it lacks one.
        return absolutePath.startsWith(u'/') ? absolutePath : QString(u'/' + absolutePath);
    }
    if (absolutePath == u"/"_s) {
        return rootFolder;
    }
    if (absolutePath.startsWith(u'/')) {
        return rootFolder + absolutePath;
    }
    return rootFolder + u'/' + absolutePath;
}

QString SystemLocations::realHomeOnDisk() const
{
    const QString real = realHome();
    return real.isEmpty() ? QString() : underRoot(real);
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
    // A sandboxed application's home is a container inside the real one; any other home is the
    // real one, however deep it lies (/home/ana, /var/lib/ana, /srv/users/ana).
    const qsizetype container = standardised.indexOf(u"/Library/Containers/"_s);
    // With "/Users/ana/Library/Containers/x/Data", the match at index 10 gives "/Users/ana". A
    // match at index 0 leaves the path whole, because nothing would precede it.
    return container > 0 ? standardised.left(container) : standardised;
}

QString SystemLocations::documentsFolder()
{
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    // Falls back to the Documents folder under the home path when the system reports no Documents
    // location.
    return folders.isEmpty() ? QDir::homePath() + u"/Documents"_s : folders.first();
}
