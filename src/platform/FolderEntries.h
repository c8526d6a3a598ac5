#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// One entry of a folder as the folder lists it: its name and the kind it says it is (DT_*).
struct FolderEntry {
    QByteArray name;
    unsigned char type;
};

// The entries of an open folder, "." and ".." left out; reads through a duplicate, so `fd` stays
// usable for opening what is inside. Nothing (and errno in `error`) when it cannot be listed.
std::optional<std::vector<FolderEntry>> folderEntriesOf(int fd, int* error = nullptr);
