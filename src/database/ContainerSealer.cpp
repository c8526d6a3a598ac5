/*
 * Encrypts data into the container layout that ContainerReader reads. seal derives both keys from
 * a password with fresh random salts and a random IV, and writes a version 2 or 3 header with the
 * salt option set. sealWithKeys takes raw keys and writes a version 3 header without salts. Both
 * build a ContainerStream, which sends the header and each ciphertext chunk to a sink while
 * feeding the same bytes to HMAC-SHA256, and appends the digest on finish. Once any step fails the
 * stream stays failed, and every later call returns false.
 */
#include "database/ContainerSealer.h"

#include "database/HmacSha256.h"
#include "database/RNCryptor.h"
#include "database/RNCryptorEngine.h"

#include <openssl/rand.h>

#include <memory>

namespace {

QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, '\0');
    // A RAND_bytes failure returns an empty array, which the callers treat as failure.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        return QByteArray();
    }
    return bytes;
}

} // namespace

std::optional<QByteArray> ContainerSealer::seal(const QByteArray& plaintext, const QString& password,
                                                int version)
{
    if (version != 2 && version != 3) {
        return std::nullopt;
    }
    RNCryptorSettings settings = aes256Settings;
    // The only difference for version 2 is the password flag on both key settings.
    settings.keySettings.hasV2Password = version == 2;
    settings.HMACKeySettings.hasV2Password = version == 2;

    const QByteArray encryptionSalt = randomBytes(8);
    const QByteArray HMACSalt = randomBytes(8);
    const QByteArray IV = randomBytes(16);
    if (encryptionSalt.isEmpty() || HMACSalt.isEmpty() || IV.isEmpty()) {
        return std::nullopt;
    }
    QByteArray encryptionKey = RNCryptor::keyForPassword(password, encryptionSalt, settings.keySettings);
    QByteArray HMACKey = RNCryptor::keyForPassword(password, HMACSalt, settings.HMACKeySettings);
    QByteArray header;
    header.append(static_cast<char>(version));
    // Option byte 1 marks that both salts follow, so the reader derives the keys from a password.
    header.append('\x01');
    header.append(encryptionSalt).append(HMACSalt).append(IV);
    QByteArray container;
    // The reserve covers the header, the plaintext, at most one 16-byte padding block and the
    // 32-byte HMAC: 34 + 100 + 16 + 32 = 182 bytes for 100 bytes of plaintext.
    container.reserve(header.size() + plaintext.size() + 16 + 32);
    const std::unique_ptr<ContainerStream> stream =
        ContainerStream::withHeader(settings, std::move(encryptionKey), std::move(HMACKey), header, IV,
                                    [&container](QByteArrayView bytes) {
                                        container.append(bytes);
                                        return true;
                                    });
    if (!stream || !stream->add(plaintext) || !stream->finish()) {
        return std::nullopt;
    }
    return container;
}

std::optional<QByteArray> ContainerSealer::sealWithKeys(const QByteArray& plaintext, QByteArray encryptionKey,
                                                        QByteArray HMACKey)
{
    QByteArray container;
    // 18 is the size of the keys-only header: version byte, option byte and the 16-byte IV.
    container.reserve(18 + plaintext.size() + 16 + 32);
    const std::unique_ptr<ContainerStream> stream =
        ContainerStream::withKeys(std::move(encryptionKey), std::move(HMACKey), [&container](QByteArrayView bytes) {
            container.append(bytes);
            return true;
        });
    if (!stream || !stream->add(plaintext) || !stream->finish()) {
        return std::nullopt;
    }
    return container;
}

std::unique_ptr<ContainerStream> ContainerStream::withKeys(QByteArray encryptionKey, QByteArray HMACKey, Sink sink)
{
    const QByteArray IV = randomBytes(16);
    // Keys must be exactly 32 bytes long; on any rejection both keys are wiped before returning.
    if (IV.isEmpty() || encryptionKey.size() != 32 || HMACKey.size() != 32) {
        wipe(encryptionKey);
        wipe(HMACKey);
        return nullptr;
    }
    QByteArray header;
    header.append('\x03');
    header.append('\x00');
    header.append(IV);
    return withHeader(aes256Settings, std::move(encryptionKey), std::move(HMACKey), header, IV, std::move(sink));
}

std::unique_ptr<ContainerStream> ContainerStream::withHeader(const RNCryptorSettings& settings,
                                                             QByteArray encryptionKey, QByteArray HMACKey,
                                                             const QByteArray& header, const QByteArray& IV, Sink sink)
{
    std::optional<RNCryptorError> error;
    // An empty key never reaches the engine, and both keys are wiped whether or not the engine and
    // the MAC start.
    std::unique_ptr<RNCryptorEngine> engine =
        encryptionKey.isEmpty()
            ? nullptr
            : RNCryptorEngine::initWithOperation(RNCryptorEngine::Encrypt, settings, encryptionKey, IV, &error);
    wipe(encryptionKey);
    auto mac = std::make_unique<HmacSha256>();
    const bool started = !HMACKey.isEmpty() && mac->start(HMACKey);
    wipe(HMACKey);
    if (!engine || !started) {
        return nullptr;
    }
    std::unique_ptr<ContainerStream> stream(new ContainerStream(std::move(engine), std::move(mac), std::move(sink)));
    // The header goes through put, so it is both written to the sink and covered by the HMAC.
    if (!stream->put(header)) {
        return nullptr;
    }
    return stream;
}

ContainerStream::ContainerStream(std::unique_ptr<RNCryptorEngine> engine, std::unique_ptr<HmacSha256> mac, Sink sink)
    : engine(std::move(engine))
    , mac(std::move(mac))
    , sink(std::move(sink))
{}

ContainerStream::~ContainerStream() = default;

bool ContainerStream::put(QByteArrayView bytes)
{
    if (failed) {
        return false;
    }
    mac->update(bytes);
    // The MAC sees every chunk, while empty chunks are not passed to the sink.
    failed = !bytes.isEmpty() && !sink(bytes);
    return !failed;
}

bool ContainerStream::add(QByteArrayView plaintext)
{
    if (failed) {
        return false;
    }
    std::optional<RNCryptorError> error;
    const std::optional<QByteArray> ciphertext = engine->addData(plaintext, &error);
    failed = !ciphertext;
    // A cipher error marks the stream failed before put is tried.
    return ciphertext && put(*ciphertext);
}

bool ContainerStream::finish()
{
    if (failed) {
        return false;
    }
    std::optional<RNCryptorError> error;
    const std::optional<QByteArray> last = engine->finishWithError(&error);
    if (!last || !put(*last)) {
        failed = true;
        return false;
    }
    const QByteArray digest = mac->result();
    // The digest is written straight to the sink rather than through put, so it is not fed into
    // its own HMAC.
    if (digest.isEmpty() || !sink(digest)) {
        failed = true;
        return false;
    }
    return true;
}
