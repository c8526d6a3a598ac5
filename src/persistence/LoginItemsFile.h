#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The login items an account's system keeps as a file (backgrounditems.btm): a binary property
// list written by a keyed archiver, in which each item names itself and points at what it opens
// with a bookmark (or, in older files, a URL). Only the bytes are read here: no file is opened,
// no path resolved. Every offset is checked, every loop bounded, so any bytes may be given.
class LoginItemsFile {
public:
    struct Entry {
        QString name;
        // What the item opens, as the scanned system names it ("" when it could not be read).
        QString path;
        // Why the path could not be read ("" when it could).
        QString problem;
    };

    // The items of the file, in its order, or nothing (and why) when the bytes are no such file.
    static std::optional<QList<Entry>> parse(QByteArrayView bytes, QString* problem = nullptr);
    // The path a bookmark points at, or nothing (and why).
    static std::optional<QString> pathOfBookmark(QByteArrayView bookmark, QString* problem = nullptr);
};
