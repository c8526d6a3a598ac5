#pragma once

#include "database/RNCryptor.h"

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
    // Version 3 with keys given rather than derived (32 bytes each: encryption, then HMAC): no
    // salts in the header. For data that carries its own random keys, where deriving them from a
    // password would only cost time.
    static std::optional<QByteArray> sealWithKeys(const QByteArray& plaintext, QByteArray encryptionKey,
                                                  QByteArray HMACKey);

private:
    static std::optional<QByteArray> sealWith(const QByteArray& plaintext, const RNCryptorSettings& settings,
                                              QByteArray encryptionKey, QByteArray HMACKey, QByteArray header,
                                              const QByteArray& IV);
};
