/*
 * Holds the shared part of the decryptor: readable error texts, PBKDF2 key derivation, the final
 * notification, and helpers for slicing, constant-time MAC comparison and wiping secrets.
 * synchronousResultForCryptor installs its own handler, feeds all the data and calls finish. It
 * expects finish to reach cleanupAndNotifyWithError, which records the error, calls the handler
 * one last time and then drops it.
 */
#include "database/RNCryptor.h"

#include "database/RNCryptorEngine.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

using namespace Qt::StringLiterals;

RNCryptorError RNCryptorError::hmacMismatch()
{
    return {HMACMismatch, u"HMAC Mismatch"_s};
}

RNCryptorError RNCryptorError::unknownHeader()
{
    return {UnknownHeader, u"Unknown header"_s};
}

RNCryptorError RNCryptorError::cipher(int status)
{
    return {status, QString()};
}

QString RNCryptorError::text() const
{
    // Errors with codes 1 and 2 carry their own description; cipher statuses carry none, so their
    // text is chosen by status.
    if (!localizedDescription.isEmpty()) {
        return localizedDescription;
    }
    switch (code) {
    case DecodeError:
        return u"Decryption failed: bad padding (status %1)"_s.arg(code);
    case AlignmentError:
        return u"Decryption failed: the data is not a whole number of blocks (status %1)"_s.arg(code);
    case ParamError:
        return u"Decryption failed: no key for the cipher (status %1)"_s.arg(code);
    default:
        return u"Decryption failed (status %1)"_s.arg(code);
    }
}

RNCryptor::RNCryptor(Handler handler)
    : handler(std::move(handler))
{}

RNCryptor::~RNCryptor()
{
    wipe(outData);
}

QByteArray RNCryptor::keyForPassword(const QString& password, const QByteArray& salt,
                                     const RNCryptorKeyDerivationSettings& settings)
{
    QByteArray passwordBytes = password.toUtf8();
    if (settings.hasV2Password) {
        // For example, "é" is one UTF-16 unit but two UTF-8 bytes, so the key is derived from its
        // first byte only.
        passwordBytes.truncate(password.size());
    }
    QByteArray key(static_cast<qsizetype>(settings.keySize), '\0');
    const int ok =
        PKCS5_PBKDF2_HMAC(passwordBytes.constData(), static_cast<int>(passwordBytes.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), static_cast<int>(settings.rounds), EVP_sha1(),
                          static_cast<int>(key.size()), reinterpret_cast<unsigned char*>(key.data()));
    // The UTF-8 copy holds the password, so it is wiped whether or not PBKDF2 succeeded; on
    // failure the empty key is later refused by the engine's 32-byte check.
    wipe(passwordBytes);
    if (ok != 1) {
        return QByteArray();
    }
    return key;
}

std::optional<QByteArray> RNCryptor::synchronousResultForCryptor(RNCryptor& cryptor, const QByteArray& data,
                                                                 std::optional<RNCryptorError>* error)
{
    QByteArray result;
    bool done = false;
    std::optional<RNCryptorError> failure;
    // The handler collects every piece; on the call made once the cryptor is finished, it also
    // records the outcome.
    cryptor.setHandler([&](RNCryptor& finishedCryptor, const QByteArray& piece) {
        result.append(piece);
        if (finishedCryptor.isFinished()) {
            failure = finishedCryptor.error();
            done = true;
        }
    });
    cryptor.addData(data);
    cryptor.finish();
    Q_ASSERT(done);
    // If finish never reported completion, this is treated as a failure and reported as
    // ParamError, even in builds where the assertion is compiled out.
    if (failure || !done) {
        wipe(result);
        if (error) {
            *error = failure ? failure : RNCryptorError::cipher(RNCryptorError::ParamError);
        }
        return std::nullopt;
    }
    if (error) {
        error->reset();
    }
    return result;
}

void RNCryptor::cleanupAndNotifyWithError(std::optional<RNCryptorError> error)
{
    failure = std::move(error);
    finished = true;
    if (handler) {
        // The handler receives the last plaintext, and is then cleared so it runs at most once per
        // finish and drops whatever it captured.
        handler(*this, outData);
        handler = nullptr;
    }
    outData.clear();
}

QByteArray consumeToIndex(QByteArray& data, qsizetype index)
{
    QByteArray head = data.left(index);
    data.remove(0, index);
    return head;
}

bool isEqualInConstantTime(const QByteArray& computed, const QByteArray& stored)
{
    // If either side is empty, the result is true only when both are empty, and no bytes are
    // compared.
    if (stored.isEmpty() || computed.isEmpty()) {
        return computed.size() == stored.size();
    }
    // Compare every stored byte against the computed bytes taken round-robin, so the time spent
    // depends on the stored length only.
    QByteArray expanded(stored.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // Example: with 32 computed bytes and 31 stored, the expanded copy holds the first 31
        // computed bytes and may match; the length check after the comparison then returns false.
        expanded[i] = computed.at(i % computed.size());
    }
    const bool same =
        CRYPTO_memcmp(expanded.constData(), stored.constData(), static_cast<size_t>(stored.size())) == 0;
    return same && computed.size() == stored.size();
}

void wipe(QByteArray& secret)
{
    // For a shared buffer, data() would detach and cleanse only a fresh copy, so only this
    // reference is dropped.
    if (!secret.isEmpty() && !secret.isDetached()) {
        secret.clear();
        return;
    }
    if (!secret.isEmpty()) {
        OPENSSL_cleanse(secret.data(), static_cast<size_t>(secret.size()));
    }
    secret.clear();
}
