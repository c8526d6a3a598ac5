/*
 * Writes an application bundle: an Info.plist, and an executable built byte by byte as one 64-bit
 * Mach-O slice, or two slices in a fat file. write makes the plist first and hands those same
 * bytes to executable, because each slice's CodeDirectory hashes them. A signed slice ends in a
 * superblob with the CodeDirectory, a requirements blob, an optional second CodeDirectory and a
 * CMS signature. OpenSSL makes that signature from a three-level chain that chainFor creates once
 * per leaf name and use and keeps for the program's life. Any failure ends the program through
 * fail.
 */
#include "support/SignedBundle.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A key and its certificate, freed with their owner.
struct Identity {
    Identity() = default;
    Identity(EVP_PKEY* key, X509* certificate)
        : key(key)
        , certificate(certificate)
    {}
    // Both free calls accept null, so an emptied or default Identity frees nothing.
    ~Identity()
    {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    Identity(Identity&& other) noexcept
        : key(std::exchange(other.key, nullptr))
        , certificate(std::exchange(other.certificate, nullptr))
    {}
    // Swapping hands the target's old key and certificate to the source, which frees them when it
    // is destroyed.
    Identity& operator=(Identity&& other) noexcept
    {
        std::swap(key, other.key);
        std::swap(certificate, other.certificate);
        return *this;
    }
    // Copies are forbidden, so two owners never free the same key.
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
};

void fail(const char* what)
{
    // qFatal ends the program, so callers need no error path after fail.
    qFatal("SignedBundle: %s", what);
}

EVP_PKEY* newKey()
{
    // Each certificate gets a new P-256 elliptic-curve key.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) {
        fail("no key");
    }
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    // The context names both signer and subject, which "hash" and "keyid:always" need to compute
    // key identifiers.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension || X509_add_ext(certificate, extension, -1) != 1) {
        fail("extension");
    }
    // The certificate keeps its own copy, so the extension is freed here.
    X509_EXTENSION_free(extension);
}

// An extension of the platform's own arc, critical, holding a DER NULL.
void addPlatformMarker(X509* certificate, const char* oid)
{
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    const unsigned char null[] = {0x05, 0x00};
    ASN1_OCTET_STRING_set(value, null, 2);
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, object, 1, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(value);
    ASN1_OBJECT_free(object);
}

Identity makeIdentity(const QList<std::pair<const char*, QString>>& subject, const Identity* issuer, bool authority,
                      bool codeSigning, long serial)
{
    Identity made{newKey(), X509_new()};
    X509* certificate = made.certificate;
    // Version numbers count from zero, so 2 means an X.509 v3 certificate, which extensions
    // require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_NAME* name = X509_NAME_new();
    for (const auto& [field, value] : subject) {
        const QByteArray text = value.toUtf8();
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(text.constData()),
                                   -1, -1, 0);
    }
    X509_set_subject_name(certificate, name);
    // Without an issuer the certificate names itself as issuer, which makes the root self-signed.
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer->certificate) : name);
    // The certificate keeps its own copies of the name, so the name is freed here.
    X509_NAME_free(name);
    // Valid from one day in the past for ten years of 365 days.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 10L * 365 * 24 * 3600);
    X509_set_pubkey(certificate, made.key);
    X509* signer = issuer ? issuer->certificate : certificate;
    addExtension(certificate, signer, NID_subject_key_identifier, "hash");
    // Only issued certificates get an authority key identifier; the root has none.
    if (issuer) {
        addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
    }
    if (authority) {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Only the intermediate authority carries this marker; the root has no issuer and so does
        // not.
        if (issuer) {
            addPlatformMarker(certificate, "1.2.840.113635.100.6.2.6");
        }
    } else {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
        // The extended usage follows codeSigning: a leaf made without it allows email protection
        // only.
        addExtension(certificate, signer, NID_ext_key_usage, codeSigning ? "critical,codeSigning" : "critical,emailProtection");
        // Every leaf carries this marker, whatever its usage.
        addPlatformMarker(certificate, "1.2.840.113635.100.6.1.13");
    }
    // Signed by the issuer's key, or by its own key for the root.
    if (X509_sign(certificate, issuer ? issuer->key : made.key, EVP_sha256()) == 0) {
        fail("sign");
    }
    return made;
}

struct Chain {
    Identity root;
    Identity intermediate;
    Identity leaf;
};

// One throwaway chain per leaf name and use, made once per test program.
const Chain& chainFor(const QString& leafName, bool codeSigning)
{
    // Kept for the whole program. unique_ptr keeps each Chain where it is, so references already
    // handed out stay valid as more chains are added.
    static std::map<QString, std::unique_ptr<Chain>> chains;
    // Serials keep growing across chains: the first chain uses 1, 2 and 3, the next 4, 5 and 6.
    static long serial = 1;
    // The key is the leaf name plus "+" for code signing or "-" otherwise, so "Maker+" and
    // "Maker-" are separate chains.
    const QString key = leafName + (codeSigning ? u"+"_s : u"-"_s);
    if (!chains.count(key)) {
        auto made = std::make_unique<Chain>();
        Chain& chain = *made;
        chain.root = makeIdentity({{"C", u"US"_s}, {"O", u"Test Inc."_s}, {"CN", u"Test Root CA"_s}}, nullptr, true, false,
                                  serial++);
        chain.intermediate = makeIdentity({{"C", u"US"_s}, {"O", u"Test Inc."_s}, {"OU", u"Test Certification Authority"_s},
                                           {"CN", u"Test Developer ID Certification Authority"_s}},
                                          &chain.root, true, false, serial++);
        chain.leaf = makeIdentity({{"UID", u"AB12CD34EF"_s}, {"CN", leafName}, {"OU", u"AB12CD34EF"_s},
                                   {"O", u"Example Maker"_s}, {"C", u"US"_s}},
                                  &chain.intermediate, false, codeSigning, serial++);
        chains.emplace(key, std::move(made));
    }
    return *chains.at(key);
}

// Writes into bytes that already exist; the caller must size the array first.
void putBE32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
    }
}

void putLE32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

void putLE64(QByteArray& bytes, qsizetype at, quint64 value)
{
    // Low half first, as little-endian order requires.
    putLE32(bytes, at, static_cast<quint32>(value));
    putLE32(bytes, at + 4, static_cast<quint32>(value >> 32));
}

QByteArray hashOf(const EVP_MD* md, QByteArrayView data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest's own length sets the result's size: 20 bytes for SHA-1, 32 for SHA-256.
    EVP_Digest(data.data(), static_cast<size_t>(data.size()), out, &length, md, nullptr);
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

// A CodeDirectory of version 0x20400 over the first `textSize` bytes of `slice`.
QByteArray codeDirectory(const QByteArray& slice, qsizetype textSize, const QByteArray& infoPlist,
                         const QByteArray& requirements, const QString& identifier, int hashType, bool adhoc)
{
    // Hash type 1 selects SHA-1 with 20-byte hashes; any other value selects SHA-256 with 32-byte
    // hashes.
    const EVP_MD* md = hashType == 1 ? EVP_sha1() : EVP_sha256();
    const int hashSize = hashType == 1 ? 20 : 32;
    const QByteArray ident = identifier.toUtf8() + '\0';
    const QByteArray team = QByteArray("AB12CD34EF") + '\0';
    const quint32 identOffset = 0x58;
    const quint32 teamOffset = identOffset + quint32(ident.size());
    const quint32 specialSlots = 2;
    // Two special slots sit just below hashOffset and the code slots above it. Example: identifier
    // "com.x" (6 bytes with its NUL) and SHA-256 give teamOffset 94 and hashOffset 94 + 11 + 64 =
    // 169; 0x8000 bytes of text then add 8 slots, for a 425-byte directory.
    const quint32 hashOffset = teamOffset + quint32(team.size()) + specialSlots * quint32(hashSize);
    const quint32 codeSlots = textSize / 4096;
    QByteArray cd(qsizetype(hashOffset + codeSlots * quint32(hashSize)), '\0');
    putBE32(cd, 0, 0xfade0c02);
    putBE32(cd, 4, quint32(cd.size()));
    putBE32(cd, 8, 0x20400);
    putBE32(cd, 0x0C, adhoc ? 0x2 : 0);
    putBE32(cd, 0x10, hashOffset);
    putBE32(cd, 0x14, identOffset);
    putBE32(cd, 0x18, specialSlots);
    putBE32(cd, 0x1C, codeSlots);
    putBE32(cd, 0x20, quint32(textSize));
    cd[0x24] = static_cast<char>(hashSize);
    // cmsOver reads this hash type back at 0x25 to sort the directories and pick their digest.
    cd[0x25] = static_cast<char>(hashType);
    cd[0x27] = 12;
    putBE32(cd, 0x30, teamOffset);
    putBE32(cd, 0x48 + 4, quint32(textSize)); // execSegLimit (low half)
    cd[0x57] = 1;                              // execSegFlags: main binary
    cd.replace(identOffset, ident.size(), ident);
    cd.replace(teamOffset, team.size(), team);
    // Slot −1 holds the Info.plist hash and slot −2 the requirements hash, both counted back from
    // hashOffset.
    cd.replace(hashOffset - 1 * quint32(hashSize), hashSize, hashOf(md, infoPlist));
    cd.replace(hashOffset - 2 * quint32(hashSize), hashSize, hashOf(md, requirements));
    for (quint32 page = 0; page < codeSlots; ++page) {
        // Each slot hashes one 4096-byte page of the slice from offset 0, so the header is covered
        // too.
        cd.replace(hashOffset + page * quint32(hashSize), hashSize, hashOf(md, QByteArrayView(slice).sliced(page * 4096, 4096)));
    }
    return cd;
}

QByteArray cmsOver(const QByteArray& primary, const QList<QByteArray>& directories, const Chain& chain)
{
    STACK_OF(X509)* extra = sk_X509_new_null();
    sk_X509_push(extra, chain.intermediate.certificate);
    sk_X509_push(extra, chain.root.certificate);
    const int flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    // Started as partial so the signer and its attributes can be added before CMS_final signs. It
    // is detached, so the signed CodeDirectory is not embedded.
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, extra, nullptr, flags);
    CMS_SignerInfo* signer = CMS_add1_signer(cms, chain.leaf.certificate, chain.leaf.key, EVP_sha256(), flags);
    if (!cms || !signer) {
        fail("cms");
    }
    // Hash agility: the truncated cdhashes as a property list, and (algorithm, cdhash) pairs.
    QList<QByteArray> sorted = directories;
    // Ordered by hash type, so a SHA-1 directory comes before a SHA-256 one in both attributes.
    std::sort(sorted.begin(), sorted.end(), [](const QByteArray& a, const QByteArray& b) { return a.at(0x25) < b.at(0x25); });
    plist_t root = plist_new_dict();
    plist_t list = plist_new_array();
    for (const QByteArray& cd : sorted) {
        const QByteArray full = hashOf(cd.at(0x25) == 1 ? EVP_sha1() : EVP_sha256(), cd);
        // Each full hash is cut to its first 20 bytes for the property list.
        plist_array_append_item(list, plist_new_data(full.constData(), 20));
    }
    plist_dict_set_item(root, "cdhashes", list);
    char* xml = nullptr;
    uint32_t xmlLength = 0;
    plist_to_xml(root, &xml, &xmlLength);
    plist_free(root);
    CMS_signed_add1_attr_by_txt(signer, "1.2.840.113635.100.9.1", V_ASN1_OCTET_STRING, xml, static_cast<int>(xmlLength));
    std::free(xml);
    // One attribute holding one value per CodeDirectory.
    X509_ATTRIBUTE* pairs = nullptr;
    for (const QByteArray& cd : sorted) {
        const bool sha1 = cd.at(0x25) == 1;
        const QByteArray full = hashOf(sha1 ? EVP_sha1() : EVP_sha256(), cd);
        // SEQUENCE { OBJECT IDENTIFIER, OCTET STRING }, encoded by hand.
        const QByteArray oid = sha1 ? QByteArray::fromHex("06052b0e03021a") : QByteArray::fromHex("0609608648016503040201");
        // Every length fits in one byte. For SHA-256 the body is 11 + 2 + 32 = 45 bytes and the
        // sequence 47; for SHA-1 they are 7 + 2 + 20 = 29 and 31.
        const QByteArray body = oid + char(0x04) + char(full.size()) + full;
        const QByteArray sequence = char(0x30) + QByteArray(1, char(body.size())) + body;
        const auto* data = reinterpret_cast<const unsigned char*>(sequence.constData());
        if (!pairs) {
            pairs = X509_ATTRIBUTE_create_by_txt(nullptr, "1.2.840.113635.100.9.2", V_ASN1_SEQUENCE, data,
                                                 static_cast<int>(sequence.size()));
        } else {
            // Later directories add a value to the same attribute rather than a new attribute.
            X509_ATTRIBUTE_set1_data(pairs, V_ASN1_SEQUENCE, data, static_cast<int>(sequence.size()));
        }
    }
    CMS_signed_add1_attr(signer, pairs);
    // The signer keeps its own copy of the attribute, so it is freed here.
    X509_ATTRIBUTE_free(pairs);
    // The signed content is the primary CodeDirectory, so the signature covers that directory's
    // bytes.
    BIO* content = BIO_new_mem_buf(primary.constData(), static_cast<int>(primary.size()));
    if (CMS_final(cms, content, nullptr, flags) != 1) {
        fail("cms final");
    }
    BIO_free(content);
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &der);
    QByteArray result(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
    // Frees only the stack; the certificates stay owned by the cached Chain.
    sk_X509_free(extra);
    return result;
}

QByteArray blob(quint32 magic, const QByteArray& payload)
{
    QByteArray bytes(8, '\0');
    putBE32(bytes, 0, magic);
    // The length counts the 8-byte header too, so an empty payload, as in adhoc signing, gives a
    // blob of length 8.
    putBE32(bytes, 4, quint32(8 + payload.size()));
    return bytes + payload;
}

// One thin 64-bit little-endian Mach-O slice for `cpu`, signed as the options say.
QByteArray slice(quint32 cpu, quint32 subtype, const SignedBundle::Options& options, const QByteArray& infoPlist)
{
    const qsizetype textSize = options.codeSize;
    // Room for the CMS, the requirements and two CodeDirectories of one hash per page.
    const qsizetype signatureSize = 0x4000 + (((textSize / 4096) * 64 + 4095) & ~qsizetype(4095));
    const bool signedSlice = !options.unsigned_;
    QByteArray bytes(textSize + (signedSlice ? signatureSize : 0), '\0');
    putLE32(bytes, 0, 0xfeedfacf);
    putLE32(bytes, 4, cpu);
    putLE32(bytes, 8, subtype);
    putLE32(bytes, 12, 2);
    // The commands are two segment commands of 72 bytes each, plus a 16-byte one when the slice is
    // signed: 144 or 160 bytes in all.
    putLE32(bytes, 16, signedSlice ? 3 : 2);
    putLE32(bytes, 20, signedSlice ? 160 : 144);
    const auto segment = [&](qsizetype at, const char* name, quint64 vmaddr, quint64 fileoff, quint64 filesize, quint32 protection) {
        putLE32(bytes, at, 0x19);
        putLE32(bytes, at + 4, 72);
        bytes.replace(at + 8, qsizetype(qstrlen(name)), name);
        putLE64(bytes, at + 24, vmaddr);
        // The virtual size is never below 0x4000, even for an empty __LINKEDIT.
        putLE64(bytes, at + 32, quint64(std::max<qsizetype>(filesize, 0x4000)));
        putLE64(bytes, at + 40, fileoff);
        putLE64(bytes, at + 48, filesize);
        putLE32(bytes, at + 56, protection);
        putLE32(bytes, at + 60, protection);
    };
    segment(0x20, "__TEXT", 0x100000000, 0, textSize, 5);
    segment(0x68, "__LINKEDIT", 0x100000000 + quint64(textSize), textSize, signedSlice ? signatureSize : 0, 1);
    if (signedSlice) {
        // This command records where the signature lies: at offset textSize, with size
        // signatureSize.
        putLE32(bytes, 0xB0, 0x1d);
        putLE32(bytes, 0xB4, 16);
        putLE32(bytes, 0xB8, quint32(textSize));
        putLE32(bytes, 0xBC, quint32(signatureSize));
    }
    // Some "code".
    for (qsizetype i = 0x1000; i < textSize; i += 7) {
        // Filled after the header and before codeDirectory runs, so the page hashes see the final
        // bytes; starting at 0x1000 leaves the load commands untouched.
        bytes[i] = static_cast<char>(i * 31);
    }
    if (!signedSlice) {
        return bytes;
    }
    const QByteArray requirements = QByteArray::fromHex("fade0c010000000c00000000");
    QList<std::pair<quint32, QByteArray>> entries;
    // With alternate, the primary is a SHA-1 directory and a SHA-256 one follows in slot 0x1000;
    // otherwise the only directory is SHA-256.
    const QByteArray primary = codeDirectory(bytes, textSize, infoPlist, requirements, options.bundleIdentifier,
                                             options.alternate ? 1 : 2, options.adhoc);
    QList<QByteArray> directories{primary};
    entries.append({0, primary});
    entries.append({2, requirements});
    if (options.alternate) {
        const QByteArray second = codeDirectory(bytes, textSize, infoPlist, requirements, options.bundleIdentifier, 2, false);
        directories.append(second);
        entries.append({0x1000, second});
    }
    // Adhoc signing stores an empty CMS blob and never creates a certificate chain.
    entries.append({0x10000, blob(0xfade0b01, options.adhoc ? QByteArray()
                                                          : cmsOver(primary, directories,
                                                                    chainFor(options.leafName, options.codeSigningUse)))});
    // A 12-byte header and an 8-byte index entry per blob. Offsets count from the superblob's
    // start, so with three entries the first blob sits at 36.
    QByteArray super(12 + 8 * entries.size(), '\0');
    putBE32(super, 0, 0xfade0cc0);
    putBE32(super, 8, quint32(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        putBE32(super, 12 + 8 * i, entries.at(i).first);
        putBE32(super, 16 + 8 * i, quint32(super.size()));
        super += entries.at(i).second;
    }
    // The total length is written only after every blob has been appended.
    putBE32(super, 4, quint32(super.size()));
    if (super.size() > signatureSize) {
        fail("signature too large");
    }
    // The superblob goes at textSize, beyond every hashed page, and the rest of the reserve stays
    // zero.
    bytes.replace(textSize, super.size(), super);
    return bytes;
}

} // namespace

QByteArray SignedBundle::infoPlist(const Options& options)
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string(options.bundleIdentifier.toUtf8().constData()));
    plist_dict_set_item(root, "CFBundleExecutable", plist_new_string(options.executable.toUtf8().constData()));
    plist_dict_set_item(root, "CFBundlePackageType", plist_new_string("APPL"));
    char* data = nullptr;
    uint32_t length = 0;
    if (options.binaryPlist) {
        // libplist allocates the output, which is copied into a QByteArray and then released.
        plist_to_bin(root, &data, &length);
    } else {
        plist_to_xml(root, &data, &length);
    }
    plist_free(root);
    QByteArray bytes(data, static_cast<qsizetype>(length));
    std::free(data);
    return bytes;
}

QByteArray SignedBundle::executable(const Options& options, const QByteArray& infoPlist)
{
    // Without universal, the result is the first slice alone, with no fat header.
    if (!options.universal) {
        return slice(0x01000007, 3, options, infoPlist);
    }
    const QByteArray intel = slice(0x01000007, 3, options, infoPlist);
    const QByteArray arm = slice(0x0100000c, 0, options, infoPlist);
    QByteArray fat(0x1000, '\0');
    putBE32(fat, 0, 0xcafebabe);
    putBE32(fat, 4, 2);
    // The first slice starts at 0x1000 and the second at the next multiple of 0x4000 after it. A
    // first slice of 0xD000 bytes puts the second at 0x1000 + 0x10000 = 0x11000.
    const qsizetype armOffset = 0x1000 + ((intel.size() + 0x3FFF) & ~qsizetype(0x3FFF));
    // Each 20-byte entry after the 8-byte header holds five big-endian fields: cpu type, subtype,
    // offset, size and alignment.
    const quint32 table[2][5] = {{0x01000007, 3, 0x1000, quint32(intel.size()), 12},
                                 {0x0100000c, 0, quint32(armOffset), quint32(arm.size()), 14}};
    for (int entry = 0; entry < 2; ++entry) {
        for (int field = 0; field < 5; ++field) {
            putBE32(fat, 8 + entry * 20 + field * 4, table[entry][field]);
        }
    }
    fat += intel;
    // Pads with zeros up to the second slice's offset.
    fat.resize(armOffset, '\0');
    return fat + arm;
}

QString SignedBundle::write(const QString& bundlePath, const Options& options)
{
    // The same bytes go to the file and into every slice's special slot, so the Info.plist on disk
    // matches its hash.
    const QByteArray plist = infoPlist(options);
    QDir().mkpath(bundlePath + u"/Contents/MacOS"_s);
    QFile info(bundlePath + u"/Contents/Info.plist"_s);
    if (!info.open(QIODevice::WriteOnly) || info.write(plist) != plist.size()) {
        fail("Info.plist");
    }
    const QString path = bundlePath + u"/Contents/MacOS/"_s + options.executable;
    QFile file(path);
    const QByteArray bytes = executable(options, plist);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        fail("executable");
    }
    // Returns the executable's path, not the bundle's.
    return path;
}
