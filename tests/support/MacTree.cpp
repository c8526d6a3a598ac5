/*
 * Creates files and folders under a temporary root folder that is removed with the object, and
 * asks the kernel helper whether that folder's file system keeps change times.
 */
#include "support/MacTree.h"

#include "base/FileDescriptor.h"
#include "platform/KernelPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>

MacTree::MacTree()
    : folder(QDir::tempPath() + QStringLiteral("/quorvex-tree-XXXXXX"))
{}

QString MacTree::path(const QString& relative) const
{
    return folder.path() + u'/' + relative;
}

QString MacTree::file(const QString& relative, const QByteArray& content)
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile out(target);
    // A failed open or a short write ends the whole test program through qFatal rather than
    // leaving a partial tree.
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size()) {
        qFatal("cannot write test file");
    }
    return target;
}

QString MacTree::dir(const QString& relative)
{
    const QString target = path(relative);
    QDir().mkpath(target);
    return target;
}

bool MacTree::keepsChangeTimes() const
{
    const FileDescriptor fd(::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Gives false when the root cannot be opened as a directory.
    return fd.isOpen() && KernelPaths::keepsChangeTimes(fd.get());
}
