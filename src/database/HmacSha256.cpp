/*
 * Computes HMAC-SHA256 through OpenSSL's EVP_MAC interface. The constructor fetches the HMAC
 * algorithm and makes one context for it. start keys that context with SHA-256 as the digest,
 * update feeds bytes into it, and result finishes it. If setup fails the context stays null: start
 * then returns false, update does nothing and result returns an empty array.
 */
#include "database/HmacSha256.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

HmacSha256::HmacSha256()
    : mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr))
    , context(mac ? EVP_MAC_CTX_new(mac) : nullptr)
{}

HmacSha256::~HmacSha256()
{
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
}

bool HmacSha256::start(const QByteArray& key)
{
    // The digest name goes in a writable buffer because OSSL_PARAM_construct_utf8_string takes
    // char*; a length of 0 makes OpenSSL measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
    return context && EVP_MAC_init(context, reinterpret_cast<const unsigned char*>(key.constData()),
                                   static_cast<size_t>(key.size()), parameters) == 1;
}

void HmacSha256::update(QByteArrayView data)
{
    if (context) {
        EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<size_t>(data.size()));
    }
}

QByteArray HmacSha256::result()
{
    // The buffer is sized for the largest digest OpenSSL can produce, then cut to the length
    // EVP_MAC_final reports, which is 32 bytes for SHA-256.
    QByteArray out(EVP_MAX_MD_SIZE, '\0');
    size_t length = 0;
    if (!context || EVP_MAC_final(context, reinterpret_cast<unsigned char*>(out.data()), &length,
                                  static_cast<size_t>(out.size())) != 1) {
        return QByteArray();
    }
    out.truncate(static_cast<qsizetype>(length));
    return out;
}
