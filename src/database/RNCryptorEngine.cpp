/*
 * Wraps one OpenSSL cipher context for AES-256-CBC. initWithOperation checks the algorithm, key
 * length and IV length before keying the context to encrypt or decrypt. addData streams input
 * through EVP_CipherUpdate, and finishWithError produces the final block. bytesIn counts every
 * byte given, so the finish step can tell an empty input from a bad last block. Failures come back
 * as cipher status codes in RNCryptorError.
 */
#include "database/RNCryptorEngine.h"

#include <openssl/evp.h>

#include <limits>

RNCryptorEngine::RNCryptorEngine(Operation operation)
    : operation(operation)
    , cryptor(EVP_CIPHER_CTX_new())
{}

RNCryptorEngine::~RNCryptorEngine()
{
    EVP_CIPHER_CTX_free(cryptor);
}

std::unique_ptr<RNCryptorEngine> RNCryptorEngine::initWithOperation(Operation operation,
                                                                    const RNCryptorSettings& settings,
                                                                    const QByteArray& key,
                                                                    const QByteArray& IV,
                                                                    std::optional<RNCryptorError>* error)
{
    // Example: an empty key from a failed derivation, or a 15-byte IV under the default IVSize of
    // 16, gives ParamError before any cipher context is created.
    if (settings.algorithm != 0 || key.size() != 32 || IV.size() != static_cast<qsizetype>(settings.IVSize)) {
        *error = RNCryptorError::cipher(RNCryptorError::ParamError);
        return nullptr;
    }
    std::unique_ptr<RNCryptorEngine> engine(new RNCryptorEngine(operation));
    if (!engine->cryptor ||
        EVP_CipherInit_ex(engine->cryptor, EVP_aes_256_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(IV.constData()), operation == Encrypt ? 1 : 0) != 1) {
        *error = RNCryptorError::cipher(RNCryptorError::ParamError);
        return nullptr;
    }
    // Bit 1 of the options turns PKCS#7 padding on; the default options value of 1 sets it.
    EVP_CIPHER_CTX_set_padding(engine->cryptor, (settings.options & 1) ? 1 : 0);
    return engine;
}

std::optional<QByteArray> RNCryptorEngine::addData(QByteArrayView data, std::optional<RNCryptorError>* error)
{
    QByteArray buffer;
    const unsigned char* input = reinterpret_cast<const unsigned char*>(data.data());
    qsizetype remaining = data.size();
    // The cipher takes at most INT_MAX bytes per call.
    constexpr qsizetype step = qsizetype(1) << 30;
    // Output can exceed input by up to one block, because an update may release a block held back
    // by an earlier call; the buffer is cut to what was actually written.
    buffer.resize(remaining + 16);
    qsizetype written = 0;
    while (remaining > 0) {
        // Example: a 3 GiB input is passed in three 1 GiB calls, each within int range.
        const qsizetype length = std::min(remaining, step);
        int produced = 0;
        if (EVP_CipherUpdate(cryptor, reinterpret_cast<unsigned char*>(buffer.data()) + written, &produced,
                              input, static_cast<int>(length)) != 1) {
            *error = RNCryptorError::cipher(RNCryptorError::ParamError);
            return std::nullopt;
        }
        written += produced;
        input += length;
        remaining -= length;
    }
    bytesIn += data.size();
    buffer.truncate(written);
    return buffer;
}

std::optional<QByteArray> RNCryptorEngine::finishWithError(std::optional<RNCryptorError>* error)
{
    // Nothing was ever given to the decipher: there is no last block to finish.
    if (operation == Decrypt && bytesIn == 0) {
        return QByteArray();
    }
    // The final call emits at most one block, so 32 bytes is always enough.
    QByteArray buffer(32, '\0');
    int produced = 0;
    if (EVP_CipherFinal_ex(cryptor, reinterpret_cast<unsigned char*>(buffer.data()), &produced) != 1) {
        *error = RNCryptorError::cipher(bytesIn % 16 != 0 ? RNCryptorError::AlignmentError
                                                          : RNCryptorError::DecodeError);
        return std::nullopt;
    }
    buffer.truncate(produced);
    return buffer;
}
