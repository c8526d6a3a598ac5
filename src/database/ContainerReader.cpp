/*
 * Decrypts an RNCryptor-style container as it arrives in pieces. addData buffers bytes until
 * consumeHeaderFromData can read the version, options, salts and IV, derive keys when a password
 * was given, and create the cipher engine and HMAC context. After that, all but the trailing
 * HMACLength bytes go through decryptData, which updates the HMAC and hands the plaintext to the
 * handler. finish flushes the cipher and compares the computed HMAC with the bytes still held
 * back. The static decrypt functions run the whole cycle synchronously.
 */
#include "database/ContainerReader.h"

#include "database/HmacSha256.h"
#include "database/RNCryptorEngine.h"

// Delegates with empty keys; the keys are derived later from the password, once the header's salts
// have been read.
ContainerReader::ContainerReader(const QString& password, Handler handler)
    : ContainerReader(QByteArray(), QByteArray(), std::move(handler))
{
    this->password = password;
}

ContainerReader::ContainerReader(const QByteArray& encryptionKey, const QByteArray& HMACKey,
                                           Handler handler)
    : RNCryptor(std::move(handler))
    , encryptionKey(encryptionKey)
    , HMACKey(HMACKey)
{}

ContainerReader::~ContainerReader()
{
    wipe(encryptionKey);
    wipe(HMACKey);
}

std::optional<QByteArray> ContainerReader::decrypt(const std::optional<QByteArray>& data,
                                                           const QString& password,
                                                           std::optional<RNCryptorError>* error)
{
    ContainerReader cryptor(password, nullptr);
    // Absent input is treated as empty bytes.
    return synchronousResultForCryptor(cryptor, data.value_or(QByteArray()), error);
}

std::optional<QByteArray> ContainerReader::decrypt(const QByteArray& data, const QByteArray& encryptionKey,
                                                   const QByteArray& HMACKey, std::optional<RNCryptorError>* error)
{
    ContainerReader cryptor(encryptionKey, HMACKey, nullptr);
    return synchronousResultForCryptor(cryptor, data, error);
}

void ContainerReader::addData(const QByteArray& data)
{
    // After an error or after finish, further data is ignored.
    if (finished) {
        return;
    }
    inData.append(data);
    // While the header is unread, parsing is retried on everything buffered so far; too few bytes
    // leave engine null, and the data waits for the next call.
    if (!engine) {
        consumeHeaderFromData(inData);
    }
    if (finished || !engine) {
        return;
    }
    // With a 34-byte header still at the front, 100 buffered bytes and a 32-byte HMAC, available
    // is 66, so 34 bytes go to the cipher and 32 remain in inData.
    const auto keep = static_cast<qsizetype>(HMACLength);
    const qsizetype available = inData.size() - headerBytes;
    if (available > keep) {
        // Everything but the last HMACLength bytes is ciphertext; those may be the stored HMAC.
        decryptData(QByteArrayView(inData).sliced(headerBytes, available - keep));
        inData = inData.right(keep);
        // inData now starts at the held-back tail, so the header offset no longer applies.
        headerBytes = 0;
    }
}

bool ContainerReader::updateOptionsForPreamble(const QByteArray& preamble)
{
    // preamble holds the version byte followed by the options byte.
    const auto version = static_cast<unsigned char>(preamble.at(0));
    if (version == 2) {
        options = static_cast<std::uint8_t>(preamble.at(1));
        // Version 2 sets hasV2Password on both key settings, and keyForPassword receives those
        // settings.
        settings.keySettings.hasV2Password = true;
        settings.HMACKeySettings.hasV2Password = true;
        return true;
    }
    if (version == 3) {
        options = static_cast<std::uint8_t>(preamble.at(1));
        return true;
    }
    // Any other version is reported as an unknown header.
    return false;
}

void ContainerReader::consumeHeaderFromData(QByteArray& data)
{
    if (data.size() < 2) {
        return;
    }
    if (!updateOptionsForPreamble(data.left(2))) {
        cleanupAndNotifyWithError(RNCryptorError::unknownHeader());
        return;
    }
    // The header is 2 bytes, then both salts when options bit 0 is set, then the IV. With the
    // sealer's 8-byte salts and 16-byte IV that makes 34 bytes, or 18 without salts.
    auto headerSize = static_cast<qsizetype>(settings.IVSize + 2);
    if (options & 1) {
        headerSize +=
            static_cast<qsizetype>(settings.keySettings.saltSize + settings.HMACKeySettings.saltSize);
    }
    if (data.size() < headerSize) {
        return;
    }

    // The header is taken apart in a copy of its own; the data only records that it is used up,
    // so a large container is not moved in memory for a few bytes at its front.
    const QByteArray header = data.left(headerSize);
    headerBytes = headerSize;
    QByteArray fields = header;
    consumeToIndex(fields, 2);
    if (options & 1) {
        const QByteArray encryptionSalt =
            consumeToIndex(fields, static_cast<qsizetype>(settings.keySettings.saltSize));
        const QByteArray HMACSalt =
            consumeToIndex(fields, static_cast<qsizetype>(settings.HMACKeySettings.saltSize));
        // When keys were given instead, password is empty and the given keys are kept; a password
        // is overwritten and dropped once it has been used.
        if (password) {
            encryptionKey = keyForPassword(*password, encryptionSalt, settings.keySettings);
            HMACKey = keyForPassword(*password, HMACSalt, settings.HMACKeySettings);
            password->fill(QChar(0));
            password.reset();
        }
    }
    const QByteArray IV = consumeToIndex(fields, static_cast<qsizetype>(settings.IVSize));

    std::optional<RNCryptorError> error;
    engine = RNCryptorEngine::initWithOperation(RNCryptorEngine::Decrypt, settings, encryptionKey, IV, &error);
    // The encryption key is wiped as soon as the engine has been initialized with it, whether or
    // not that succeeded.
    wipe(encryptionKey);
    if (!engine) {
        cleanupAndNotifyWithError(error);
        return;
    }
    // Without an HMAC key no HMAC context is made and HMACLength is not set here.
    if (!HMACKey.isEmpty()) {
        HMACContext = std::make_unique<HmacSha256>();
        const bool started = HMACContext->start(HMACKey);
        wipe(HMACKey);
        if (!started) {
            cleanupAndNotifyWithError(RNCryptorError::cipher(RNCryptorError::ParamError));
            return;
        }
        HMACLength = settings.HMACLength;
        if (!hasV1HMAC) {
            // The header bytes are part of what the HMAC covers.
            HMACContext->update(header);
        }
    }
}

void ContainerReader::decryptData(QByteArrayView data)
{
    // A nonzero HMACLength also means that an HMAC context exists.
    if (HMACLength != 0) {
        HMACContext->update(data);
    }
    std::optional<RNCryptorError> error;
    const std::optional<QByteArray> plaintext = engine->addData(data, &error);
    if (!plaintext) {
        cleanupAndNotifyWithError(error);
        return;
    }
    outData.append(*plaintext);
    if (handler) {
        // outData is cleared after each call, so the handler sees only this chunk's plaintext.
        handler(*this, outData);
    }
    outData.clear();
}

void ContainerReader::finish()
{
    if (finished) {
        return;
    }
    // Finishing before a whole header has arrived ends without an error and without plaintext.
    if (!engine) {
        cleanupAndNotifyWithError(std::nullopt);
        return;
    }
    std::optional<RNCryptorError> error;
    const std::optional<QByteArray> last = engine->finishWithError(&error);
    if (!last) {
        cleanupAndNotifyWithError(error);
        return;
    }
    outData.append(*last);
    // inData past headerBytes is exactly the held-back tail; headerBytes is still nonzero only if
    // no ciphertext was ever decrypted. The comparison takes the same time wherever the bytes
    // differ.
    if (HMACLength != 0 && !isEqualInConstantTime(HMACContext->result(), inData.sliced(headerBytes))) {
        cleanupAndNotifyWithError(RNCryptorError::hmacMismatch());
        return;
    }
    // A null error is the success notification.
    cleanupAndNotifyWithError(std::nullopt);
}
