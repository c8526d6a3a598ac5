#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes containers, for the database publisher: fresh random salts and IV, keys from the password,
// AES-256-CBC with PKCS#7 padding, HMAC-SHA256 over header and ciphertext.
class ContainerSealer {
public:
    // Version 3, or 2 (whose keys come from the password cut to its length in UTF-16 units).
    static std::optional<QByteArray> seal(const QByteArray& plaintext, const QString& password,
                                          int version = 3);
};
