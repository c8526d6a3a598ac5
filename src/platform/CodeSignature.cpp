#include "platform/CodeSignature.h"

#include "platform/InfoPlist.h"
#include "platform/PropertyList.h"

#include <QHash>
#include <QList>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Bounds that no real executable comes near.
constexpr qint64 maximumSignatureSize = qint64(16) << 20;
constexpr quint32 maximumCommandsSize = quint32(16) << 20;
constexpr quint32 maximumSlices = 100;
constexpr int maximumChainLength = 10;
constexpr quint32 maximumSpecialSlot = 11;

constexpr quint32 superBlobMagic = 0xfade0cc0;
constexpr quint32 codeDirectoryMagic = 0xfade0c02;
constexpr quint32 blobWrapperMagic = 0xfade0b01;
constexpr quint32 codeDirectorySlot = 0;
constexpr quint32 firstAlternateSlot = 0x1000;
constexpr quint32 alternateSlots = 5;
constexpr quint32 signatureSlot = 0x10000;
constexpr quint32 adhocFlag = 0x2;
constexpr quint32 forceExpirationFlag = 0x400;

// Fixed-width reads of a bounded byte range; every caller checks the range first.
class Bytes {
public:
    explicit Bytes(QByteArrayView view)
        : view(view)
    {}
    qsizetype size() const { return view.size(); }
    bool has(quint64 offset, quint64 length) const
    {
        return offset <= quint64(view.size()) && length <= quint64(view.size()) - offset;
    }
    quint32 be32(qsizetype at) const
    {
        return quint32(byte(at)) << 24 | quint32(byte(at + 1)) << 16 | quint32(byte(at + 2)) << 8 | byte(at + 3);
    }
    quint64 be64(qsizetype at) const { return quint64(be32(at)) << 32 | be32(at + 4); }
    quint32 u32(qsizetype at, bool littleEndian) const
    {
        return littleEndian ? quint32(byte(at)) | quint32(byte(at + 1)) << 8 | quint32(byte(at + 2)) << 16 |
                                  quint32(byte(at + 3)) << 24
                            : be32(at);
    }
    quint8 byte(qsizetype at) const { return static_cast<quint8>(view[at]); }
    QByteArrayView slice(qsizetype at, qsizetype length) const { return view.sliced(at, length); }
    // A NUL-terminated text starting at `at` ends inside the range.
    bool terminatedAt(quint64 at) const { return at < quint64(view.size()) && view.sliced(qsizetype(at)).contains('\0'); }

private:
    QByteArrayView view;
};

struct Slice {
    qint64 offset;
    qint64 size;
};

template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* pointer) const { Free(pointer); }
};
using CmsPointer = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using BioPointer = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using StorePointer = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContextPointer = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using ObjectPointer = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;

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

// The digest of a CodeDirectory's hash type: 1 SHA-1, 2 SHA-256, 3 SHA-256 cut to 20 bytes,
// 4 SHA-384.
const EVP_MD* digestOf(quint8 hashType)
{
    switch (hashType) {
    case 1:
        return EVP_sha1();
    case 2:
    case 3:
        return EVP_sha256();
    case 4:
        return EVP_sha384();
    default:
        return nullptr;
    }
}

int hashSizeOf(quint8 hashType)
{
    switch (hashType) {
    case 1:
    case 3:
        return 20;
    case 2:
        return 32;
    case 4:
        return 48;
    default:
        return 0;
    }
}

// Which hash type is preferred where several CodeDirectories exist.
int priorityOf(quint8 hashType)
{
    switch (hashType) {
    case 4:
        return 4;
    case 2:
        return 3;
    case 3:
        return 2;
    case 1:
        return 1;
    default:
        return 0;
    }
}

QByteArray digest(const EVP_MD* md, QByteArrayView data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!md || EVP_Digest(data.data(), static_cast<size_t>(data.size()), out, &length, md, nullptr) != 1) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

struct CodeDirectory {
    QByteArrayView bytes;
    quint32 flags = 0;
    quint8 hashType = 0;
    quint8 hashSize = 0;
    quint64 hashOffset = 0;
    quint32 specialSlots = 0;

    // The hash of special slot `n` (1 for the Info.plist, 2 for the requirements, ...).
    QByteArrayView specialHash(quint32 n) const
    {
        return bytes.sliced(qsizetype(hashOffset - quint64(n) * hashSize), hashSize);
    }
    QByteArray cdhash() const { return digest(digestOf(hashType), bytes).left(hashSize); }
};

// The CodeDirectory blob checked as the platform's integrity check does; nothing when it fails.
std::optional<CodeDirectory> codeDirectoryOf(QByteArrayView blob)
{
    const Bytes bytes(blob);
    if (bytes.size() < 0x2C || bytes.be32(0) != codeDirectoryMagic || bytes.be32(4) != quint32(bytes.size())) {
        return std::nullopt;
    }
    const quint32 version = bytes.be32(8);
    if (version < 0x20001 || version > 0x2F000) {
        return std::nullopt;
    }
    // The fixed part grows with the version; fields past it belong to the strings and hashes.
    const quint64 fixedSize = version >= 0x20600   ? 0x6C
                              : version >= 0x20500 ? 0x60
                              : version >= 0x20400 ? 0x58
                              : version >= 0x20300 ? 0x40
                              : version >= 0x20200 ? 0x34
                              : version >= 0x20100 ? 0x30
                                                   : 0x2C;
    if (quint64(bytes.size()) < fixedSize) {
        return std::nullopt;
    }
    CodeDirectory directory;
    directory.bytes = blob;
    directory.flags = bytes.be32(0x0C);
    directory.hashOffset = bytes.be32(0x10);
    const quint32 identifierOffset = bytes.be32(0x14);
    directory.specialSlots = bytes.be32(0x18);
    const quint32 codeSlots = bytes.be32(0x1C);
    quint64 codeLimit = bytes.be32(0x20);
    directory.hashSize = bytes.byte(0x24);
    directory.hashType = bytes.byte(0x25);
    const quint8 pageSize = bytes.byte(0x27);
    if (hashSizeOf(directory.hashType) == 0 || directory.hashSize != hashSizeOf(directory.hashType)) {
        return std::nullopt;
    }
    if (identifierOffset < fixedSize || !bytes.terminatedAt(identifierOffset)) {
        return std::nullopt;
    }
    // A scatter vector is not read here: such a directory is refused rather than guessed at.
    if (version >= 0x20100 && bytes.be32(0x2C) != 0) {
        return std::nullopt;
    }
    if (version >= 0x20200) {
        const quint32 teamOffset = bytes.be32(0x30);
        if (teamOffset != 0 && (teamOffset < fixedSize || !bytes.terminatedAt(teamOffset))) {
            return std::nullopt;
        }
    }
    if (version >= 0x20300 && bytes.be64(0x38) != 0) {
        codeLimit = bytes.be64(0x38);
    }
    const quint64 specialBytes = quint64(directory.specialSlots) * directory.hashSize;
    const quint64 codeBytes = quint64(codeSlots) * directory.hashSize;
    if (directory.specialSlots > 64 || specialBytes > directory.hashOffset ||
        directory.hashOffset - specialBytes < fixedSize || !bytes.has(directory.hashOffset, codeBytes)) {
        return std::nullopt;
    }
    // Every page up to the limit has its hash, and no more.
    if (pageSize > 30) {
        return std::nullopt;
    }
    const quint64 pages = codeLimit == 0 ? 0 : pageSize == 0 ? 1 : ((codeLimit - 1) >> pageSize) + 1;
    if (pages != codeSlots) {
        return std::nullopt;
    }
    return directory;
}

// The slices of a Mach-O file: one for a thin file, one per architecture for a universal one.
std::optional<QList<Slice>> slicesOf(const CodeSignature::Reader& read, qint64 size)
{
    char head[8];
    if (size < 28 || !read(0, 8, head)) {
        return std::nullopt;
    }
    const Bytes header(QByteArrayView(head, 8));
    const quint32 magic = header.be32(0);
    if (magic == 0xFEEDFACE || magic == 0xCEFAEDFE || magic == 0xFEEDFACF || magic == 0xCFFAEDFE) {
        return QList<Slice>{Slice{0, size}};
    }
    if (magic != 0xCAFEBABE && magic != 0xCAFEBABF) {
        return std::nullopt;
    }
    const quint32 count = header.be32(4);
    // 0xCAFEBABE with a large count is a Java class file, not a universal binary.
    if (count == 0 || count > maximumSlices || (magic == 0xCAFEBABE && count >= 43)) {
        return std::nullopt;
    }
    const qint64 entrySize = magic == 0xCAFEBABE ? 20 : 32;
    const qint64 tableEnd = 8 + qint64(count) * entrySize;
    if (tableEnd > size) {
        return std::nullopt;
    }
    QByteArray table(qsizetype(tableEnd - 8), Qt::Uninitialized);
    if (!read(8, table.size(), table.data())) {
        return std::nullopt;
    }
    const Bytes entries(table);
    QList<Slice> slices;
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype at = qsizetype(i) * entrySize;
        const quint64 offset = magic == 0xCAFEBABE ? entries.be32(at + 8) : entries.be64(at + 8);
        const quint64 length = magic == 0xCAFEBABE ? entries.be32(at + 12) : entries.be64(at + 16);
        if (offset < quint64(tableEnd) || length < 28 || offset > quint64(size) || length > quint64(size) - offset) {
            return std::nullopt;
        }
        slices.append(Slice{qint64(offset), qint64(length)});
    }
    return slices;
}

// The SuperBlob's entries by slot (the first of each), each checked to lie inside it.
std::optional<QHash<quint32, QByteArrayView>> blobsOf(QByteArrayView signature)
{
    const Bytes bytes(signature);
    if (bytes.size() < 12 || bytes.be32(0) != superBlobMagic) {
        return std::nullopt;
    }
    const quint32 length = bytes.be32(4);
    const quint32 count = bytes.be32(8);
    if (length < 12 || length > quint32(bytes.size()) || count > (length - 12) / 8) {
        return std::nullopt;
    }
    const quint64 indexEnd = 12 + quint64(count) * 8;
    QHash<quint32, QByteArrayView> blobs;
    for (quint32 i = 0; i < count; ++i) {
        const quint32 slot = bytes.be32(qsizetype(12 + i * 8));
        const quint32 offset = bytes.be32(qsizetype(16 + i * 8));
        if (offset == 0) {
            continue;
        }
        if (offset < indexEnd || quint64(offset) + 8 > length) {
            return std::nullopt;
        }
        const quint32 blobLength = bytes.be32(qsizetype(offset) + 4);
        if (blobLength < 8 || quint64(offset) + blobLength > length) {
            return std::nullopt;
        }
        if (!blobs.contains(slot)) {
            blobs.insert(slot, signature.sliced(qsizetype(offset), qsizetype(blobLength)));
        }
    }
    return blobs;
}

// The signature blob of one slice, read alone: the header, the load commands, LC_CODE_SIGNATURE.
std::optional<QByteArray> signatureOf(const CodeSignature::Reader& read, const Slice& slice)
{
    char head[32];
    if (slice.size < 32 || !read(slice.offset, 32, head)) {
        return std::nullopt;
    }
    const Bytes header(QByteArrayView(head, 32));
    const quint32 magic = header.be32(0);
    const bool littleEndian = magic == 0xCEFAEDFE || magic == 0xCFFAEDFE;
    const bool is64 = magic == 0xFEEDFACF || magic == 0xCFFAEDFE;
    if (!littleEndian && magic != 0xFEEDFACE && magic != 0xFEEDFACF) {
        return std::nullopt;
    }
    const qint64 headerSize = is64 ? 32 : 28;
    const quint32 commandCount = header.u32(16, littleEndian);
    const quint32 commandsSize = header.u32(20, littleEndian);
    if (commandsSize > maximumCommandsSize || headerSize + qint64(commandsSize) > slice.size) {
        return std::nullopt;
    }
    QByteArray area(qsizetype(commandsSize), Qt::Uninitialized);
    if (!read(slice.offset + headerSize, area.size(), area.data())) {
        return std::nullopt;
    }
    const Bytes commands(area);
    std::optional<std::pair<quint32, quint32>> signature;
    quint64 at = 0;
    for (quint32 i = 0; i < commandCount && !signature; ++i) {
        if (!commands.has(at, 8)) {
            return std::nullopt;
        }
        const quint32 command = commands.u32(qsizetype(at), littleEndian);
        const quint32 commandSize = commands.u32(qsizetype(at) + 4, littleEndian);
        if (commandSize < 8 || !commands.has(at, commandSize)) {
            return std::nullopt;
        }
        if (command == 0x1d) {
            if (commandSize < 16) {
                return std::nullopt;
            }
            signature = std::pair(commands.u32(qsizetype(at) + 8, littleEndian), commands.u32(qsizetype(at) + 12, littleEndian));
        }
        at += commandSize;
    }
    if (!signature) {
        return std::nullopt;
    }
    const auto [offset, length] = *signature;
    if (length < 12 || length > maximumSignatureSize || quint64(offset) + length > quint64(slice.size)) {
        return std::nullopt;
    }
    QByteArray blob(qsizetype(length), Qt::Uninitialized);
    if (!read(slice.offset + offset, blob.size(), blob.data())) {
        return std::nullopt;
    }
    return blob;
}

// The cdhashes of the first hash-agility attribute: an XML property list holding an array
// "cdhashes" of data, one per CodeDirectory (truncated to 20 bytes, by ascending hash type).
std::optional<QList<QByteArray>> agilityListOf(CMS_SignerInfo* signer)
{
    const ObjectPointer oid(OBJ_txt2obj("1.2.840.113635.100.9.1", 1));
    const int index = oid ? CMS_signed_get_attr_by_OBJ(signer, oid.get(), -1) : -1;
    if (index < 0) {
        return std::nullopt;
    }
    X509_ATTRIBUTE* attribute = CMS_signed_get_attr(signer, index);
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
    for (uint32_t i = 0; i < plist_array_get_size(list) && i < 16; ++i) {
        const plist_t item = plist_array_get_item(list, i);
        if (!item || plist_get_node_type(item) != PLIST_DATA) {
            return QList<QByteArray>();
        }
        char* data = nullptr;
        uint64_t length = 0;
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
    for (int i = 0; attribute && i < X509_ATTRIBUTE_count(attribute) && i < 16; ++i) {
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, i);
        if (!value || value->type != V_ASN1_SEQUENCE || !value->value.sequence) {
            return QList<std::pair<int, QByteArray>>();
        }
        const unsigned char* cursor = value->value.sequence->data;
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
    if (ok || X509_STORE_CTX_get_error(context) != X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION) {
        return ok;
    }
    X509* certificate = X509_STORE_CTX_get_current_cert(context);
    for (int i = 0; certificate && i < X509_get_ext_count(certificate); ++i) {
        X509_EXTENSION* extension = X509_get_ext(certificate, i);
        if (!X509_EXTENSION_get_critical(extension) || X509_supported_extension(extension)) {
            continue;
        }
        char oid[80];
        OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(extension), 1);
        if (!QByteArrayView(oid).startsWith("1.2.840.113635.100.6.")) {
            return 0;
        }
    }
    return 1;
}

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
    if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN)) {
        return false;
    }
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(leaf) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION))) {
        return false;
    }
    const StorePointer store(X509_STORE_new());
    const CertificatesPointer intermediates(sk_X509_new_null());
    const StoreContextPointer context(X509_STORE_CTX_new());
    if (!store || !intermediates || !context || X509_STORE_add_cert(store.get(), chain.last()) != 1) {
        return false;
    }
    for (qsizetype i = 1; i + 1 < chain.size(); ++i) {
        X509_up_ref(chain.at(i));
        sk_X509_push(intermediates.get(), chain.at(i));
    }
    X509_STORE_set_verify_cb(store.get(), &acceptPlatformExtensions);
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf, intermediates.get()) != 1) {
        return false;
    }
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
    if (!considerExpiration) {
        X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(context.get()), X509_V_FLAG_NO_CHECK_TIME);
    }
    return X509_verify_cert(context.get()) == 1;
}

// The names of one slice's signature, or nothing when it fails the basic validation.
std::optional<QStringList> namesOfSlice(const CodeSignature::Reader& read, const Slice& slice, const QByteArray& infoPlist)
{
    const std::optional<QByteArray> signature = signatureOf(read, slice);
    const std::optional<QHash<quint32, QByteArrayView>> blobs =
        signature ? blobsOf(*signature) : std::nullopt;
    if (!blobs || !blobs->contains(codeDirectorySlot)) {
        return std::nullopt;
    }

    // The first CodeDirectory and its alternates, up to the first missing one.
    QList<CodeDirectory> directories;
    for (quint32 slot = codeDirectorySlot, next = 0; next <= alternateSlots; ++next) {
        const auto found = blobs->constFind(slot);
        if (found == blobs->cend()) {
            break;
        }
        const std::optional<CodeDirectory> directory = codeDirectoryOf(*found);
        if (!directory) {
            return std::nullopt;
        }
        for (const CodeDirectory& other : std::as_const(directories)) {
            if (other.hashType == directory->hashType) {
                return std::nullopt;
            }
        }
        directories.append(*directory);
        slot = firstAlternateSlot + next;
    }
    const CodeDirectory& primary = directories.first();
    // Ad-hoc signed: valid, but no certificate to name.
    if (primary.flags & adhocFlag) {
        return QStringList();
    }

    const auto wrapper = blobs->constFind(signatureSlot);
    if (wrapper == blobs->cend() || Bytes(*wrapper).be32(0) != blobWrapperMagic || wrapper->size() <= 8) {
        return std::nullopt;
    }
    const QByteArrayView der = wrapper->sliced(8);
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    const CmsPointer cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_data || CMS_is_detached(cms.get()) != 1) {
        return std::nullopt;
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) < 1) {
        return std::nullopt;
    }
    // The signature over the signed attributes and the digest of the first CodeDirectory; the
    // chain is checked below, for code signing rather than for mail.
    // The content goes in behind a pass-through filter: handed a memory BIO, CMS_verify copies it
    // into a read-only one of its own that it never frees when the signature names a digest it
    // cannot set up (OpenSSL 3.0), and a hostile signature can always do that.
    BIO* memory = BIO_new_mem_buf(primary.bytes.data(), static_cast<int>(primary.bytes.size()));
    BIO* filter = memory ? BIO_new(BIO_f_null()) : nullptr;
    if (!filter) {
        BIO_free(memory);
        return std::nullopt;
    }
    const BioPointer content(BIO_push(filter, memory));
    if (!content || CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                               CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        return std::nullopt;
    }

    // The other CodeDirectories count only when the hash-agility attributes bind them.
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
    QList<CodeDirectory> byType = directories;
    std::sort(byType.begin(), byType.end(), [](const CodeDirectory& a, const CodeDirectory& b) { return a.hashType < b.hashType; });
    const std::optional<QList<QByteArray>> list = agilityListOf(signer);
    if (list) {
        if (list->size() != byType.size()) {
            return std::nullopt;
        }
        for (qsizetype i = 0; i < byType.size(); ++i) {
            if (list->at(i) != byType.at(i).cdhash().left(20)) {
                return std::nullopt;
            }
        }
    }
    const std::optional<QList<std::pair<int, QByteArray>>> pairs = agilityPairsOf(signer);
    if (pairs) {
        if (pairs->size() != directories.size()) {
            return std::nullopt;
        }
        for (const CodeDirectory& directory : std::as_const(directories)) {
            const int nid = digestNidOf(directory.hashType);
            const auto matching = std::count_if(pairs->cbegin(), pairs->cend(), [&](const auto& pair) { return pair.first == nid; });
            const bool bound = std::any_of(pairs->cbegin(), pairs->cend(), [&](const auto& pair) {
                return pair.first == nid && pair.second == directory.cdhash();
            });
            if (matching != 1 || !bound) {
                return std::nullopt;
            }
        }
    }
    if (directories.size() > 1 && !list && !pairs) {
        return std::nullopt;
    }

    // The special slots against the best CodeDirectory: the Info.plist file, and the blobs of
    // the signature (requirements, entitlements, ...); the resource seal is not checked.
    const CodeDirectory& best = *std::max_element(directories.cbegin(), directories.cend(),
                                                  [](const CodeDirectory& a, const CodeDirectory& b) {
                                                      return priorityOf(a.hashType) < priorityOf(b.hashType);
                                                  });
    for (quint32 slot = std::min(best.specialSlots, maximumSpecialSlot); slot >= 1; --slot) {
        if (slot == 3) {
            continue;
        }
        const QByteArrayView expected = best.specialHash(slot);
        if (std::all_of(expected.cbegin(), expected.cend(), [](char c) { return c == 0; })) {
            continue;
        }
        QByteArrayView component;
        if (slot == 1) {
            component = infoPlist;
        } else if (const auto found = blobs->constFind(slot); found != blobs->cend()) {
            component = *found;
        }
        if (component.isEmpty() || digest(digestOf(best.hashType), component).left(best.hashSize) != expected) {
            return std::nullopt;
        }
    }

    // The signer's certificate and its chain.
    STACK_OF(X509)* signerCertificates = CMS_get0_signers(cms.get());
    const CertificatesPointer certificates(CMS_get1_certs(cms.get()));
    if (!signerCertificates || sk_X509_num(signerCertificates) < 1 || !certificates) {
        sk_X509_free(signerCertificates);
        return std::nullopt;
    }
    X509* leaf = sk_X509_value(signerCertificates, 0);
    sk_X509_free(signerCertificates);
    const QList<X509*> chain = chainOf(leaf, certificates.get());
    if (chain.isEmpty() || !chainIsTrusted(chain, primary.flags & forceExpirationFlag)) {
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

} // namespace

QStringList CodeSignature::certificateNames(const Reader& read, qint64 size, const QByteArray& infoPlist)
{
    const std::optional<QList<Slice>> slices = slicesOf(read, size);
    if (!slices) {
        return {};
    }
    // No slice is native here: every one must pass, and the first names the certificates.
    QStringList names;
    for (qsizetype i = 0; i < slices->size(); ++i) {
        const std::optional<QStringList> sliceNames = namesOfSlice(read, slices->at(i), infoPlist);
        if (!sliceNames) {
            return {};
        }
        if (i == 0) {
            names = *sliceNames;
        }
    }
    return names;
}

QStringList CodeSignature::certificateNames(const ScannedTree& tree, const QString& applicationPath)
{
    QString bundle = applicationPath;
    while (bundle.size() > 1 && bundle.endsWith(u'/')) {
        bundle.chop(1);
    }
    // The Info.plist names the main executable and is itself hashed into the signature.
    const QByteArray infoPlist = InfoPlist::bytesOf(tree, bundle).value_or(QByteArray());
    const std::optional<InfoPlist> info = InfoPlist::parse(infoPlist);
    QString executable = info ? info->executableName() : QString();
    if (executable.isEmpty()) {
        executable = bundle.mid(bundle.lastIndexOf(u'/') + 1);
        if (const qsizetype dot = executable.lastIndexOf(u'.'); dot > 0) {
            executable.truncate(dot);
        }
    }
    // A name that climbs or descends is no executable of this bundle.
    if (executable.isEmpty() || executable.contains(u'/') || executable == u".."_s || executable == u"."_s) {
        return {};
    }
    for (const QString& place : {u"/Contents/MacOS/"_s, u"/Contents/"_s, u"/"_s}) {
        const FileDescriptor file = tree.open(bundle + place + executable, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        struct stat status {};
        if (!file.isOpen() || ::fstat(file.get(), &status) != 0) {
            continue;
        }
        if (!S_ISREG(status.st_mode)) {
            return {};
        }
        const int fd = file.get();
        const Reader read = [fd](qint64 offset, qint64 length, char* into) {
            for (qint64 done = 0; done < length;) {
                const ssize_t n = ::pread(fd, into + done, static_cast<size_t>(length - done), offset + done);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    return false;
                }
                done += n;
            }
            return true;
        };
        return certificateNames(read, status.st_size, infoPlist);
    }
    return {};
}
