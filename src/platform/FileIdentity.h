#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// What a scan saw of one item, taken from the descriptor it read (or the entry it found): the
// file system and inode that make it this item and no other, its kind, and for a regular file
// its size and the nanosecond times of its last change of content and of status. An act on the
// item later (quarantine, removal, allowing it, the next rescan) compares what it finds with this
// and leaves an item that is not what was scanned.
struct FileIdentity {
    enum class Kind : quint8 { None, Regular, Directory, SymbolicLink, Other };

    quint64 device = 0;
    quint64 inode = 0;
    Kind kind = Kind::None;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool isValid() const { return kind != Kind::None; }

    // The item the descriptor is open on (an O_PATH descriptor of a link is the link).
    static std::optional<FileIdentity> of(int fd);
    // The entry `name` of the open folder `folder`, never followed.
    static std::optional<FileIdentity> ofEntry(int folder, const QByteArray& name);

    // Whether `now` is still the item this identity was taken of: the same inode of the same file
    // system and of the same kind, and a regular file with the same size and times (a folder's
    // times change with what it holds, a link cannot change in place).
    bool stillMatches(const FileIdentity& now) const;
    // Exactly the same in every field.
    bool operator==(const FileIdentity& other) const = default;

    // A compact text for keeping it (in a database column): "kind:device:inode:size:mtime:ctime".
    QByteArray toText() const;
    static std::optional<FileIdentity> fromText(const QByteArray& text);
};
