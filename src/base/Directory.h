#pragma once

#include <QStringList>

#include <optional>

// Listing folders.
class Directory {
public:
    // The names in `folder` ("." and ".." left out) in the file system's order; nothing when it
    // cannot be listed, with the system's error number in `error`.
    static std::optional<QStringList> names(const QString& folder, int* error = nullptr);
    // Whether an error number says the thing is there but may not be read.
    static bool isRefusal(int error);
};
