#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The list databases (live.db, certs.db, bundle.db): containers sealed with one fixed password,
// each holding lines of text.
class ListDatabase {
public:
    // The plaintext of the list at `path`; nothing (and why) when it cannot be read, is cut short
    // or does not decrypt. A list with nothing in it is a list: empty plaintext.
    static std::optional<QByteArray> open(const QString& path, QString* problem = nullptr);
};
