#pragma once

#include "database/RNCryptor.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class HmacSha256;
class RNCryptorEngine;

// A container written piece by piece: the header first, then the ciphertext of each piece as it
// is made, then the HMAC over all of it. Every byte goes to the sink as soon as it is known, so
// sealing takes no more memory than one piece.
class ContainerStream {
public:
    // Takes the next bytes of the container; false stops the container.
    using Sink = std::function<bool(QByteArrayView)>;

    // Version 3 with keys given (32 bytes each: encryption, then HMAC) and no salts in the
    // header; nothing when the keys or the cipher cannot be used.
    static std::unique_ptr<ContainerStream> withKeys(QByteArray encryptionKey, QByteArray HMACKey, Sink sink);
    // The stream of a container whose `header` (ending with `IV`) is given.
    static std::unique_ptr<ContainerStream> withHeader(const RNCryptorSettings& settings, QByteArray encryptionKey,
                                                       QByteArray HMACKey, const QByteArray& header,
                                                       const QByteArray& IV, Sink sink);
    ~ContainerStream();
    ContainerStream(const ContainerStream&) = delete;
    ContainerStream& operator=(const ContainerStream&) = delete;

    bool add(QByteArrayView plaintext);
    // The last block and the HMAC; false when the cipher, the MAC or the sink failed.
    bool finish();

private:
    ContainerStream(std::unique_ptr<RNCryptorEngine> engine, std::unique_ptr<HmacSha256> mac, Sink sink);
    bool put(QByteArrayView bytes);

    std::unique_ptr<RNCryptorEngine> engine;
    std::unique_ptr<HmacSha256> mac;
    Sink sink;
    bool failed = false;
};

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
};
