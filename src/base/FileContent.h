#pragma once

#include "base/CancellationToken.h"
#include "base/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Byte searches in file contents.
class FileContent {
public:
    enum class Match { Found, NotFound, Unreadable };

    // Whether the regular file at `path` contains `needle` anywhere: Unreadable when the file is
    // there but may not be opened or read (permissions, I/O errors). An empty needle, a missing
    // file, a folder or any other non-regular file (a pipe would block) is NotFound. Looks at
    // `cancel` between blocks, so a stop never waits for a whole large file.
    static Match search(const QString& path, QByteArrayView needle, const CancellationToken* cancel = nullptr);

    // True when the regular file at `path` contains `needle` anywhere. An empty needle, a missing
    // or unreadable file, a folder or any other non-regular file (a pipe would block) gives false.
    // The file is streamed through a bounded buffer with an overlap of needle-size - 1 bytes, so
    // memory stays flat for any file size and a file truncated while it is read cannot fault.
    static bool contains(const QString& path, QByteArrayView needle);

    // The whole file, or nothing (and why, in `problem`) when it cannot be read.
    static std::optional<QByteArray> readAll(const QString& path, QString* problem = nullptr);
    // Writes through a temporary file renamed over `path`, so readers see the old or the new
    // file, never a part; the reason on failure.
    static Result writeAtomically(const QString& path, const QByteArray& data);
};
