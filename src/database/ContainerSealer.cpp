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
    if (encryptionKey.isEmpty() || HMACKey.isEmpty()) {
        return std::nullopt;
    }

    QByteArray container;
    container.reserve(34 + plaintext.size() + 16 + 32);
    container.append(static_cast<char>(version));
    container.append('\x01');
    container.append(encryptionSalt).append(HMACSalt).append(IV);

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
