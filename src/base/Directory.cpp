/*
 * Lists a folder's entries with opendir and readdir, tells a failure to open apart from a failure
 * partway through, and marks which error numbers mean the entry exists but is refused.
 */
#include "base/Directory.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>

std::optional<QStringList> Directory::names(const QString& folder, int* error)
{
    DIR* const listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing) {
        if (error) {
            *error = errno;
        }
        return std::nullopt;
    }
    QStringList names;
    // readdir returns null both at the end and on error, so errno, cleared before every call, is
    // the only way to tell them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            names.append(QFile::decodeName(name));
        }
        errno = 0;
    }
    const int readError = errno;
    ::closedir(listing);
    if (readError != 0) {
        if (error) {
            *error = readError;
        }
        return std::nullopt;
    }
    return names;
}

bool Directory::isRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EIO;
}
