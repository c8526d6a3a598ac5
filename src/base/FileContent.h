#pragma once

#include <QByteArrayView>
#include <QString>

// Byte searches in file contents.
class FileContent {
public:
    // True when the regular file at `path` contains `needle` anywhere. An empty needle, a missing
    // or unreadable file, a folder or any other non-regular file (a pipe would block) gives false.
    // The file is streamed through a bounded buffer with an overlap of needle-size - 1 bytes, so
    // memory stays flat for any file size and a file truncated while it is read cannot fault.
    static bool contains(const QString& path, QByteArrayView needle);
};
