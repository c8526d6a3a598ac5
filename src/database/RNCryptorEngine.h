#pragma once

#include "database/RNCryptor.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

struct evp_cipher_ctx_st;

// The running cipher of a container: AES-256-CBC with PKCS#7 padding.
class RNCryptorEngine {
public:
    enum Operation { Encrypt, Decrypt };

    // The engine for `operation` with the settings' algorithm, `key` and `IV`; nothing (and the
    // cipher's status in `error`) when it cannot be created, e.g. without a key.
    static std::unique_ptr<RNCryptorEngine> initWithOperation(Operation operation,
                                                              const RNCryptorSettings& settings,
                                                              const QByteArray& key, const QByteArray& IV,
                                                              std::optional<RNCryptorError>* error);
    ~RNCryptorEngine();
    RNCryptorEngine(const RNCryptorEngine&) = delete;
    RNCryptorEngine& operator=(const RNCryptorEngine&) = delete;

    // Runs one piece through the cipher; nothing on failure.
    std::optional<QByteArray> addData(QByteArrayView data, std::optional<RNCryptorError>* error);
    // The last block: padded when encrypting, with its padding checked and removed when
    // decrypting; nothing on failure.
    std::optional<QByteArray> finishWithError(std::optional<RNCryptorError>* error);

private:
    explicit RNCryptorEngine(Operation operation);
    Operation operation;
    evp_cipher_ctx_st* cryptor = nullptr;
    qint64 bytesIn = 0;
};
