#pragma once

#include "base/CancellationToken.h"
#include "base/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Reading and searching file contents, and writing files.
class FileContent {
public:
    enum class Match { Found, NotFound, Unreadable };

    // The largest file readAll takes: far above any real database or rule document.
    static constexpr qint64 defaultReadLimit = qint64(256) << 20;

    // Whether the regular file at `path` contains `needle` anywhere: Unreadable when the file is
    // there but may not be opened or read (permissions, I/O errors). An empty needle, a missing
    // file, a folder or any other non-regular file (a pipe would block) is NotFound. Looks at
    // `cancel` between blocks, so a stop never waits for a whole large file.
    static Match search(const QString& path, QByteArrayView needle, const CancellationToken* cancel = nullptr);
    // The same on a file already opened (read from where it stands, up to its size at opening).
    // The file is streamed through a bounded buffer with an overlap of needle-size - 1 bytes, so
    // memory stays flat for any file size and a file truncated while it is read cannot fault.
    static Match search(int fd, QByteArrayView needle, const CancellationToken* cancel = nullptr);
    static bool contains(const QString& path, QByteArrayView needle);
    // Whether an error number says the thing is there but may not be read.
    static bool isRefusal(int error);

    // The whole regular file, or nothing (and why, in `problem`): a file that is missing or
    // unreadable, that is no regular file (a device, a pipe: endless or blocking), or that is
    // larger than `limit`.
    static std::optional<QByteArray> readAll(const QString& path, QString* problem = nullptr,
                                             qint64 limit = defaultReadLimit);
    // The same from an open descriptor that may be a pipe or a terminal (standard input): read
    // to its end, but never more than `limit`.
    static std::optional<QByteArray> readStream(int fd, const QString& name, QString* problem,
                                                qint64 limit = defaultReadLimit);

    // Writes through a temporary file renamed over `path`, so readers see the old or the new
    // file, never a part; the reason on failure.
    static Result writeAtomically(const QString& path, const QByteArray& data);
    // Makes the folder `path` where it is not there yet (and the folders that lead to it), only
    // for this account to enter (0700); one already there is made so. False when it cannot be
    // made, or what is there is a link, no folder, or another account's.
    static bool makePrivateFolder(const QString& path);
    // Writes a file the user named: a new file renamed over the name where it is a regular file or
    // nothing yet (the entry is replaced, never followed); into what is there where it is a device
    // or a pipe with a reader (never replaced with a regular file). A link there is followed only
    // where the caller or the owner of its folder made it (as the kernel's protected links are),
    // and only into a pipe, a device or a regular file the caller owns, written in place. Refused
    // for anything else (a folder, a socket, another account's link in a shared folder).
    static Result writeUserFile(const QString& path, const QByteArray& data);
};
