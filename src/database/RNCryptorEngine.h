#pragma once

#include "database/RNCryptor.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

struct evp_cipher_ctx_st;

// The running cipher of a decryption: AES-256-CBC with PKCS#7 padding.
class RNCryptorEngine {
public:
    // The engine for decryption with the settings' algorithm, `key` and `IV`; nothing (and the
    // cipher's status in `error`) when it cannot be created, e.g. without a key.
    static std::unique_ptr<RNCryptorEngine> initWithOperation(const _RNCryptorSettings& settings,
                                                              const QByteArray& key, const QByteArray& IV,
                                                              std::optional<RNCryptorError>* error);
    ~RNCryptorEngine();
    RNCryptorEngine(const RNCryptorEngine&) = delete;
    RNCryptorEngine& operator=(const RNCryptorEngine&) = delete;

    // Decrypts one piece; nothing on failure.
    std::optional<QByteArray> addData(QByteArrayView data, std::optional<RNCryptorError>* error);
    // The last block with its padding checked and removed; nothing on failure.
    std::optional<QByteArray> finishWithError(std::optional<RNCryptorError>* error);

private:
    RNCryptorEngine();
    evp_cipher_ctx_st* cryptor = nullptr;
    qint64 bytesIn = 0;
};
