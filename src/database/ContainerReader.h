#pragma once

#include "database/HmacSha256.h"
#include "database/RNCryptor.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// Decrypts a container: version 3, and version 2, with keys derived from a password (or given).
// The header is read as soon as enough bytes have arrived; everything but the last 32 bytes goes
// through the cipher and the HMAC, and those 32 bytes are the stored HMAC at the end.
class ContainerReader : public RNCryptor {
public:
    ContainerReader(const QString& password, Handler handler);
    ContainerReader(const QByteArray& encryptionKey, const QByteArray& HMACKey, Handler handler);
    ~ContainerReader() override;

    // The plaintext of a whole container, or nothing and the error. Blocks until done. Absent or
    // empty bytes, or a header cut short, give empty plaintext and no error.
    static std::optional<QByteArray> decrypt(const std::optional<QByteArray>& data,
                                                const QString& password,
                                                std::optional<RNCryptorError>* error);
    // The same with the keys given (a container sealed with its own keys).
    static std::optional<QByteArray> decrypt(const QByteArray& data, const QByteArray& encryptionKey,
                                             const QByteArray& HMACKey, std::optional<RNCryptorError>* error);

    void addData(const QByteArray& data) override;
    void finish() override;

private:
    void consumeHeaderFromData(QByteArray& data);
    bool updateOptionsForPreamble(const QByteArray& preamble);
    void decryptData(QByteArrayView data);

    std::unique_ptr<HmacSha256> HMACContext;
    QByteArray inData;
    // Bytes at the front of inData that belong to the header already read.
    qsizetype headerBytes = 0;
    bool hasV1HMAC = false;
    QByteArray encryptionKey;
    QByteArray HMACKey;
    std::optional<QString> password;
    RNCryptorSettings settings = aes256Settings;
};
