#include "database/ContainerSealer.h"

#include "database/RNCryptor.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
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
    _RNCryptorSettings settings = kRNCryptorAES256Settings;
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

    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(EVP_CIPHER_CTX_new(),
                                                                                 &EVP_CIPHER_CTX_free);
    const qsizetype headerSize = container.size();
    container.resize(headerSize + plaintext.size() + 16);
    auto* out = reinterpret_cast<unsigned char*>(container.data()) + headerSize;
    bool ok = cipher && EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_cbc(), nullptr,
                                           reinterpret_cast<const unsigned char*>(encryptionKey.constData()),
                                           reinterpret_cast<const unsigned char*>(IV.constData())) == 1;
    // The cipher takes at most INT_MAX bytes per call.
    constexpr qsizetype step = qsizetype(1) << 30;
    qsizetype written = 0;
    for (qsizetype offset = 0; ok && offset < plaintext.size(); offset += step) {
        const qsizetype length = std::min(step, plaintext.size() - offset);
        int produced = 0;
        ok = EVP_EncryptUpdate(cipher.get(), out + written, &produced,
                               reinterpret_cast<const unsigned char*>(plaintext.constData()) + offset,
                               static_cast<int>(length)) == 1;
        written += produced;
    }
    int last = 0;
    ok = ok && EVP_EncryptFinal_ex(cipher.get(), out + written, &last) == 1;
    rnc_wipe(encryptionKey);
    if (!ok) {
        rnc_wipe(HMACKey);
        return std::nullopt;
    }
    container.truncate(headerSize + written + last);

    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    ok = HMAC(EVP_sha256(), HMACKey.constData(), static_cast<int>(HMACKey.size()),
              reinterpret_cast<const unsigned char*>(container.constData()),
              static_cast<size_t>(container.size()), mac, &macLength) != nullptr;
    rnc_wipe(HMACKey);
    if (!ok) {
        return std::nullopt;
    }
    container.append(reinterpret_cast<const char*>(mac), static_cast<qsizetype>(macLength));
    return container;
}
