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
    header.append('\x01');
    header.append(encryptionSalt).append(HMACSalt).append(IV);
    return sealWith(plaintext, settings, std::move(encryptionKey), std::move(HMACKey), std::move(header), IV);
}

std::optional<QByteArray> ContainerSealer::sealWithKeys(const QByteArray& plaintext, QByteArray encryptionKey,
                                                        QByteArray HMACKey)
{
    const QByteArray IV = randomBytes(16);
    if (IV.isEmpty() || encryptionKey.size() != 32 || HMACKey.size() != 32) {
        return std::nullopt;
    }
    QByteArray header;
    header.append('\x03');
    header.append('\x00');
    header.append(IV);
    return sealWith(plaintext, aes256Settings, std::move(encryptionKey), std::move(HMACKey), std::move(header), IV);
}

std::optional<QByteArray> ContainerSealer::sealWith(const QByteArray& plaintext, const RNCryptorSettings& settings,
                                                    QByteArray encryptionKey, QByteArray HMACKey, QByteArray header,
                                                    const QByteArray& IV)
{
    if (encryptionKey.isEmpty() || HMACKey.isEmpty()) {
        return std::nullopt;
    }
    QByteArray container = std::move(header);
    container.reserve(container.size() + plaintext.size() + 16 + 32);

    std::optional<RNCryptorError> error;
    const std::unique_ptr<RNCryptorEngine> engine =
        RNCryptorEngine::initWithOperation(RNCryptorEngine::Encrypt, settings, encryptionKey, IV, &error);
    wipe(encryptionKey);
    std::optional<QByteArray> body = engine ? engine->addData(plaintext, &error) : std::nullopt;
    const std::optional<QByteArray> last = body ? engine->finishWithError(&error) : std::nullopt;
    if (!body || !last) {
        wipe(HMACKey);
        return std::nullopt;
    }
    container.append(*body).append(*last);

    HmacSha256 mac;
    const bool started = mac.start(HMACKey);
    wipe(HMACKey);
    if (!started) {
        return std::nullopt;
    }
    mac.update(container);
    const QByteArray digest = mac.result();
    if (digest.isEmpty()) {
        return std::nullopt;
    }
    container.append(digest);
    return container;
}
