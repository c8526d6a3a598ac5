/*
 * Verifies the CMS blob of a code signature and names the certificates of its signer. signerNames
 * runs the steps in order. verified parses the DER and checks the detached signature over the
 * signed content. agilityBinds checks the first signer's hash-agility attributes against the
 * CodeDirectories. chainOf walks from the signer's certificate up to a self-signed root, and
 * chainIsTrusted verifies that chain with the root as the only anchor. A failure at any step ends
 * the call with nothing.
 */
#include "platform/CmsSignature.h"

#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The most certificates a chain may hold, leaf and root included; a longer path counts as not
// reaching a root.
constexpr int maximumChainLength = 10;

// Turns an OpenSSL free function into a stateless deleter type, so each unique_ptr alias frees its
// object with the matching call.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* pointer) const { Free(pointer); }
};
using CmsPointer = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using BioPointer = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using StorePointer = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContextPointer = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using ObjectPointer = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;

// Frees every certificate in the stack as well as the stack itself. It is used for stacks whose
// certificates carry an extra reference: those from CMS_get1_certs and the intermediates in
// chainIsTrusted.
void freeCertificates(STACK_OF(X509) * certificates)
{
    sk_X509_pop_free(certificates, X509_free);
}
using CertificatesPointer = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificates>>;

void freeSequence(ASN1_SEQUENCE_ANY* sequence)
{
    sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
}
using SequencePointer = std::unique_ptr<ASN1_SEQUENCE_ANY, Deleter<ASN1_SEQUENCE_ANY, freeSequence>>;

// The cdhashes of the first hash-agility attribute: an XML property list holding an array
// "cdhashes" of data, one per CodeDirectory (truncated to 20 bytes, by ascending hash type).
std::optional<QList<QByteArray>> agilityListOf(CMS_SignerInfo* signer)
{
    const ObjectPointer oid(OBJ_txt2obj("1.2.840.113635.100.9.1", 1));
    // A last position of -1 searches from the start, so only the first such attribute is read.
    const int index = oid ? CMS_signed_get_attr_by_OBJ(signer, oid.get(), -1) : -1;
    if (index < 0) {
        return std::nullopt;
    }
    X509_ATTRIBUTE* attribute = CMS_signed_get_attr(signer, index);
    // Only an attribute with exactly one octet-string value is read. A present but malformed
    // attribute gives an empty list rather than nothing, and agilityBinds then fails it against
    // any non-empty set of directories.
    ASN1_TYPE* value = attribute && X509_ATTRIBUTE_count(attribute) == 1 ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
    if (!value || value->type != V_ASN1_OCTET_STRING || !value->value.octet_string) {
        return QList<QByteArray>();
    }
    const ASN1_OCTET_STRING* text = value->value.octet_string;
    const std::optional<PropertyList> owner =
        text->length >= 8
            ? PropertyList::parse(QByteArrayView(reinterpret_cast<const char*>(text->data), text->length))
            : std::nullopt;
    const auto root = owner ? static_cast<plist_t>(owner->root()) : nullptr;
    const plist_t list = root && plist_get_node_type(root) == PLIST_DICT ? plist_dict_get_item(root, "cdhashes") : nullptr;
    if (!list || plist_get_node_type(list) != PLIST_ARRAY) {
        return QList<QByteArray>();
    }
    QList<QByteArray> hashes;
    // At most 16 entries are read, and any entry that is not data empties the whole result.
    for (uint32_t i = 0; i < plist_array_get_size(list) && i < 16; ++i) {
        const plist_t item = plist_array_get_item(list, i);
        if (!item || plist_get_node_type(item) != PLIST_DATA) {
            return QList<QByteArray>();
        }
        char* data = nullptr;
        uint64_t length = 0;
        // libplist hands back its own copy of the data, which is released with free once it has
        // been copied into the list.
        plist_get_data_val(item, &data, &length);
        hashes.append(QByteArray(data, static_cast<qsizetype>(length)));
        std::free(data);
    }
    return hashes;
}

// The second hash-agility attribute: (digest algorithm, full cdhash) pairs; nothing when absent,
// an empty list when malformed.
std::optional<QList<std::pair<int, QByteArray>>> agilityPairsOf(CMS_SignerInfo* signer)
{
    const ObjectPointer oid(OBJ_txt2obj("1.2.840.113635.100.9.2", 1));
    const int index = oid ? CMS_signed_get_attr_by_OBJ(signer, oid.get(), -1) : -1;
    if (index < 0) {
        return std::nullopt;
    }
    X509_ATTRIBUTE* attribute = CMS_signed_get_attr(signer, index);
    QList<std::pair<int, QByteArray>> pairs;
    // Each value of the attribute is one pair, and up to 16 are read; one malformed value empties
    // the whole list.
    for (int i = 0; attribute && i < X509_ATTRIBUTE_count(attribute) && i < 16; ++i) {
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, i);
        if (!value || value->type != V_ASN1_SEQUENCE || !value->value.sequence) {
            return QList<std::pair<int, QByteArray>>();
        }
        const unsigned char* cursor = value->value.sequence->data;
        // Each value holds the DER of a SEQUENCE, which is parsed again to reach its two elements.
        const SequencePointer sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, value->value.sequence->length));
        if (!sequence || sk_ASN1_TYPE_num(sequence.get()) != 2) {
            return QList<std::pair<int, QByteArray>>();
        }
        const ASN1_TYPE* algorithm = sk_ASN1_TYPE_value(sequence.get(), 0);
        const ASN1_TYPE* hash = sk_ASN1_TYPE_value(sequence.get(), 1);
        if (algorithm->type != V_ASN1_OBJECT || hash->type != V_ASN1_OCTET_STRING) {
            return QList<std::pair<int, QByteArray>>();
        }
        pairs.append({OBJ_obj2nid(algorithm->value.object),
                      QByteArray(reinterpret_cast<const char*>(hash->value.octet_string->data),
                                 hash->value.octet_string->length)});
    }
    return pairs;
}

// Gives the OpenSSL identifier of the digest each hash type uses, for matching against the
// algorithm of an agility pair; types 2 and 3 both give SHA-256.
int digestNidOf(quint8 hashType)
{
    switch (hashType) {
    case 1:
        return NID_sha1;
    case 2:
    case 3:
        return NID_sha256;
    case 4:
        return NID_sha384;
    default:
        return NID_undef;
    }
}

// Certificates carry critical extensions of the platform's own arc (1.2.840.113635.100.6) that
// a general verifier does not know; those, and only those, are accepted.
int acceptPlatformExtensions(int ok, X509_STORE_CTX* context)
{
    // Any result other than a failure for an unhandled critical extension passes through
    // unchanged.
    if (ok || X509_STORE_CTX_get_error(context) != X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION) {
        return ok;
    }
    X509* certificate = X509_STORE_CTX_get_current_cert(context);
    for (int i = 0; certificate && i < X509_get_ext_count(certificate); ++i) {
        X509_EXTENSION* extension = X509_get_ext(certificate, i);
        // Only critical extensions that OpenSSL cannot handle are looked at, and one outside the
        // arc keeps the failure.
        if (!X509_EXTENSION_get_critical(extension) || X509_supported_extension(extension)) {
            continue;
        }
        char oid[80];
        OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(extension), 1);
        if (!QByteArrayView(oid).startsWith("1.2.840.113635.100.6.")) {
            return 0;
        }
    }
    // Returning 1 overrides the error for this certificate, so verification carries on up the
    // chain.
    return 1;
}

// Gives the first common name of the subject, as UTF-8. It is empty when there is none or it
// cannot be converted, and signerNames skips such empty names.
QString commonNameOf(X509* certificate)
{
    X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) {
        return QString();
    }
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0) {
        return QString();
    }
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(text), length);
    OPENSSL_free(text);
    return name;
}

// A certificate is self-signed when X509_check_issued accepts it as its own issuer and its
// signature verifies with its own public key.
bool selfSigned(X509* certificate)
{
    return X509_check_issued(certificate, certificate) == X509_V_OK &&
           X509_verify(certificate, X509_get0_pubkey(certificate)) == 1;
}

// The chain from `leaf` through the certificates of the signature, each issued and signed by
// the next, up to a self-signed root; empty when it does not get there.
QList<X509*> chainOf(X509* leaf, STACK_OF(X509) * certificates)
{
    QList<X509*> chain{leaf};
    while (!selfSigned(chain.last())) {
        if (chain.size() >= maximumChainLength) {
            return {};
        }
        X509* issuer = nullptr;
        for (int i = 0; i < sk_X509_num(certificates) && !issuer; ++i) {
            X509* candidate = sk_X509_value(certificates, i);
            if (!chain.contains(candidate) && X509_check_issued(candidate, chain.last()) == X509_V_OK &&
                X509_verify(chain.last(), X509_get0_pubkey(candidate)) == 1) {
                issuer = candidate;
            }
        }
        if (!issuer) {
            return {};
        }
        chain.append(issuer);
    }
    return chain;
}

// The chain verified as code-signing trust does: the leaf usable for code signing, every link
// signed, the self-signed root taken as the anchor; validity dates only when asked to.
bool chainIsTrusted(const QList<X509*>& chain, bool considerExpiration)
{
    X509* leaf = chain.first();
    const uint32_t flags = X509_get_extension_flags(leaf);
    // The leaf must carry an extended key usage that includes code signing; a leaf without that
    // extension fails.
    if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN)) {
        return false;
    }
    // A key usage extension is optional, but when present it must allow digital signature or
    // non-repudiation.
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(leaf) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION))) {
        return false;
    }
    const StorePointer store(X509_STORE_new());
    const CertificatesPointer intermediates(sk_X509_new_null());
    const StoreContextPointer context(X509_STORE_CTX_new());
    // The root is the only trusted certificate in the store; the links between leaf and root go in
    // as untrusted intermediates.
    if (!store || !intermediates || !context || X509_STORE_add_cert(store.get(), chain.last()) != 1) {
        return false;
    }
    for (qsizetype i = 1; i + 1 < chain.size(); ++i) {
        // Each intermediate gets its own reference, because this stack frees its certificates with
        // pop_free while the caller's list still holds them.
        X509_up_ref(chain.at(i));
        sk_X509_push(intermediates.get(), chain.at(i));
    }
    X509_STORE_set_verify_cb(store.get(), &acceptPlatformExtensions);
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf, intermediates.get()) != 1) {
        return false;
    }
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
    if (!considerExpiration) {
        // With this flag the validity dates of every certificate in the chain are ignored.
        X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(context.get()), X509_V_FLAG_NO_CHECK_TIME);
    }
    return X509_verify_cert(context.get()) == 1;
}

// The names of one slice's signature, or nothing when it fails the basic validation.
// The signature parsed and verified over the signed content; nothing when it is not a detached
// signed-data signature that verifies.
std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>> verified(QByteArrayView der,
                                                                                           QByteArrayView content)
{
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    CmsPointer cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
    // Only a signed-data structure wrapping plain data, with the content left out of it, is
    // accepted; the content itself comes from the caller.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_data || CMS_is_detached(cms.get()) != 1) {
        return nullptr;
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) < 1) {
        return nullptr;
    }
    // The signature over the signed attributes and the digest of the first CodeDirectory; the
    // chain is checked apart, for code signing rather than for mail.
    // The content goes in behind a pass-through filter: handed a memory BIO, CMS_verify copies it
    // into a read-only one of its own that it never frees when the signature names a digest it
    // cannot set up (OpenSSL 3.0), and a hostile signature can always do that.
    BIO* memory = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    BIO* filter = memory ? BIO_new(BIO_f_null()) : nullptr;
    if (!filter) {
        BIO_free(memory);
        return nullptr;
    }
    // BIO_push puts the filter in front of the memory buffer, and BioPointer frees both with
    // BIO_free_all.
    const BioPointer input(BIO_push(filter, memory));
    // CMS_BINARY keeps the content bytes as they are, with no text translation. No certificate
    // list or store is passed, so the signer is looked up among the certificates the signature
    // carries.
    if (!input || CMS_verify(cms.get(), nullptr, nullptr, input.get(), nullptr,
                             CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        return nullptr;
    }
    return cms;
}

// The other CodeDirectories count only when the hash-agility attributes bind them.
bool agilityBinds(CMS_SignerInfo* signer, const QList<CmsSignature::BoundDirectory>& directories)
{
    // The directories are sorted by hash type because the first attribute lists cdhashes by
    // ascending hash type.
    QList<CmsSignature::BoundDirectory> byType = directories;
    std::sort(byType.begin(), byType.end(), [](const auto& a, const auto& b) { return a.hashType < b.hashType; });
    const std::optional<QList<QByteArray>> list = agilityListOf(signer);
    if (list) {
        if (list->size() != byType.size()) {
            return false;
        }
        for (qsizetype i = 0; i < byType.size(); ++i) {
            // Each listed cdhash is 20 bytes, so the directory's cdhash is cut to 20 bytes before
            // comparing.
            if (list->at(i) != byType.at(i).cdhash.left(20)) {
                return false;
            }
        }
    }
    const std::optional<QList<std::pair<int, QByteArray>>> pairs = agilityPairsOf(signer);
    if (pairs) {
        // The pairs must number as many as the directories, and each directory needs exactly one
        // pair for its digest whose hash equals its cdhash, so no directory is missing or doubled.
        if (pairs->size() != directories.size()) {
            return false;
        }
        for (const CmsSignature::BoundDirectory& directory : directories) {
            const int nid = digestNidOf(directory.hashType);
            const auto matching =
                std::count_if(pairs->cbegin(), pairs->cend(), [&](const auto& pair) { return pair.first == nid; });
            const bool bound = std::any_of(pairs->cbegin(), pairs->cend(), [&](const auto& pair) {
                return pair.first == nid && pair.second == directory.cdhash;
            });
            if (matching != 1 || !bound) {
                return false;
            }
        }
    }
    // With one directory both attributes may be absent; with more, at least one must be present.
    // Example: SHA-1 and SHA-256 directories with no attributes give false.
    return directories.size() <= 1 || list || pairs;
}

} // namespace

std::optional<QStringList> CmsSignature::signerNames(QByteArrayView der, QByteArrayView signedContent,
                                                     const QList<BoundDirectory>& directories,
                                                     bool considerExpiration)
{
    const CmsPointer cms = verified(der, signedContent);
    if (!cms) {
        return std::nullopt;
    }
    if (!agilityBinds(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0), directories)) {
        return std::nullopt;
    }
    // The signer's certificate and its chain.
    STACK_OF(X509)* signerCertificates = CMS_get0_signers(cms.get());
    // CMS_get1_certs gives each certificate an extra reference, which CertificatesPointer
    // releases.
    const CertificatesPointer certificates(CMS_get1_certs(cms.get()));
    if (!signerCertificates || sk_X509_num(signerCertificates) < 1 || !certificates) {
        sk_X509_free(signerCertificates);
        return std::nullopt;
    }
    X509* leaf = sk_X509_value(signerCertificates, 0);
    sk_X509_free(signerCertificates);
    const QList<X509*> chain = chainOf(leaf, certificates.get());
    if (chain.isEmpty() || !chainIsTrusted(chain, considerExpiration)) {
        return std::nullopt;
    }
    QStringList names;
    for (X509* certificate : chain) {
        const QString name = commonNameOf(certificate);
        if (!name.isEmpty()) {
            names.append(name);
        }
    }
    return names;
}
