#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// File names are bytes; people and the results see text. A name in valid UTF-8 is shown as it
// is. A byte that is no part of valid UTF-8 is shown as "\xNN" (two upper-case hex digits), and a
// backslash that would read as such an escape as "\x5C", so that every name has one text and
// every text turns back into exactly its bytes.
class PathText {
public:
    static QString fromNative(QByteArrayView bytes);
    static QByteArray toNative(const QString& text);
    // For line-oriented output: control characters (a newline, a tab) escaped the same way, so
    // a name can never forge a line. toNative reads it back all the same.
    static QString forText(const QString& text);
};
