/*
 * Checks the code signature of a Mach-O file, read through the caller's Reader callback, and
 * reports who signed it. identityOf splits the file into slices with slicesOf. For each slice,
 * signatureOf walks the load commands to the signature blob, blobsOf indexes the SuperBlob by
 * slot, and codeDirectoryOf validates the CodeDirectory and its alternates. specialSlotsMatch then
 * checks the Info.plist and the other blobs against the preferred directory, and CmsSignature
 * verifies the CMS wrapper over the primary directory. Every view into a slice's signature points
 * into the QByteArray that identityOfSlice holds, so none of them outlives that call.
 */
#include "platform/CodeSignature.h"

#include "platform/CmsSignature.h"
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
#include <cstdlib>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Bounds that no real executable comes near.
constexpr qint64 maximumSignatureSize = qint64(16) << 20;
// The load commands are read in one piece, so their total size is capped at 16 MiB.
constexpr quint32 maximumCommandsSize = quint32(16) << 20;
constexpr quint32 maximumSlices = 100;
// Special slots above 11 are never checked, whatever the directory declares.
constexpr quint32 maximumSpecialSlot = 11;

constexpr quint32 superBlobMagic = 0xfade0cc0;
constexpr quint32 codeDirectoryMagic = 0xfade0c02;
constexpr quint32 blobWrapperMagic = 0xfade0b01;
constexpr quint32 codeDirectorySlot = 0;
// Alternate CodeDirectories sit in slots 0x1000 to 0x1004, after the primary in slot 0.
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
    // Written so the check cannot overflow: with a 10-byte view, offset 8 and length 4 fail, since
    // 4 exceeds 10 - 8.
    bool has(quint64 offset, quint64 length) const
    {
        return offset <= quint64(view.size()) && length <= quint64(view.size()) - offset;
    }
    quint32 be32(qsizetype at) const
    {
        return quint32(byte(at)) << 24 | quint32(byte(at + 1)) << 16 | quint32(byte(at + 2)) << 8 | byte(at + 3);
    }
    quint64 be64(qsizetype at) const { return quint64(be32(at)) << 32 | be32(at + 4); }
    // Reads in the file's own byte order, which a Mach-O header declares through its magic.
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

// One architecture's byte range within the file.
struct Slice {
    qint64 offset;
    qint64 size;
};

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

// Gives the number of bytes each hash type yields in the directory; 0 marks an unknown type, which
// codeDirectoryOf refuses.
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
    // Higher wins: SHA-384 over SHA-256 over truncated SHA-256 over SHA-1.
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

// Gives an empty result when the digest is unknown or fails, and that never equals a stored hash
// of non-zero size.
QByteArray digest(const EVP_MD* md, QByteArrayView data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!md || EVP_Digest(data.data(), static_cast<size_t>(data.size()), out, &length, md, nullptr) != 1) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

// Holds the fields read from one CodeDirectory blob; bytes is a view into the signature buffer,
// which must outlive it.
struct CodeDirectory {
    QByteArrayView bytes;
    quint32 flags = 0;
    quint8 hashType = 0;
    quint8 hashSize = 0;
    quint64 hashOffset = 0;
    quint32 specialSlots = 0;
    // The team identifier ("" when none is given) and whether it is the platform's own code.
    QString team;
    bool platform = false;

    // The hash of special slot `n` (1 for the Info.plist, 2 for the requirements, ...).
    QByteArrayView specialHash(quint32 n) const
    {
        // Special hashes are stored backwards before hashOffset. With hashOffset 0x100 and 32-byte
        // hashes, slot 1 is at 0xE0 and slot 2 at 0xC0.
        return bytes.sliced(qsizetype(hashOffset - quint64(n) * hashSize), hashSize);
    }
    // The cdhash is the digest of the whole blob cut to the hash size, so type 3 yields 20 bytes
    // of SHA-256.
    QByteArray cdhash() const { return digest(digestOf(hashType), bytes).left(hashSize); }
};

// The CodeDirectory blob checked as the platform's integrity check does; nothing when it fails.
std::optional<CodeDirectory> codeDirectoryOf(QByteArrayView blob)
{
    const Bytes bytes(blob);
    // The length field must equal the blob's size exactly, and the blob must hold at least the
    // smallest fixed part.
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
    // The identifier must start after the fixed part and end with a NUL inside the blob.
    if (identifierOffset < fixedSize || !bytes.terminatedAt(identifierOffset)) {
        return std::nullopt;
    }
    // A scatter vector is not read here: such a directory is refused rather than guessed at.
    if (version >= 0x20100 && bytes.be32(0x2C) != 0) {
        return std::nullopt;
    }
    directory.platform = bytes.byte(0x26) != 0;
    // Team offsets exist only from version 0x20200, and an offset of 0 means no team.
    if (version >= 0x20200) {
        const quint32 teamOffset = bytes.be32(0x30);
        if (teamOffset != 0 && (teamOffset < fixedSize || !bytes.terminatedAt(teamOffset))) {
            return std::nullopt;
        }
        if (teamOffset != 0) {
            const QByteArrayView rest = blob.sliced(qsizetype(teamOffset));
            // indexOf finds a NUL here because terminatedAt has already checked that one exists.
            directory.team = QString::fromUtf8(rest.first(rest.indexOf('\0')));
        }
    }
    // From version 0x20300, a non-zero 64-bit code limit replaces the 32-bit one.
    if (version >= 0x20300 && bytes.be64(0x38) != 0) {
        codeLimit = bytes.be64(0x38);
    }
    const quint64 specialBytes = quint64(directory.specialSlots) * directory.hashSize;
    const quint64 codeBytes = quint64(codeSlots) * directory.hashSize;
    // Special hashes must fit between the fixed part and hashOffset, and code hashes between
    // hashOffset and the blob's end. The products are 64-bit, so a large slot count cannot wrap.
    if (directory.specialSlots > 64 || specialBytes > directory.hashOffset ||
        directory.hashOffset - specialBytes < fixedSize || !bytes.has(directory.hashOffset, codeBytes)) {
        return std::nullopt;
    }
    // Every page up to the limit has its hash, and no more.
    if (pageSize > 30) {
        return std::nullopt;
    }
    // The page count is the code limit divided by 2^pageSize, rounded up, and a page size of 0
    // means one page. Example: a limit of 0x5000 with pageSize 12 gives (0x4FFF >> 12) + 1 = 5
    // slots.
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
    // Files under 28 bytes, the smallest Mach-O header, are refused.
    if (size < 28 || !read(0, 8, head)) {
        return std::nullopt;
    }
    const Bytes header(QByteArrayView(head, 8));
    const quint32 magic = header.be32(0);
    // A thin Mach-O, in either byte order and either width, is one slice covering the whole file.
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
    // Universal entries take 20 bytes with 32-bit fields or 32 bytes with 64-bit fields. The
    // offset sits at 8 in both, and the length at 12 or 16.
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
        // Each slice must begin after the table, hold at least 28 bytes and end inside the file;
        // the subtraction form keeps the check from overflowing.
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
    // The SuperBlob's declared length must fit the buffer, and its index must fit that length.
    // Example: a length of 100 allows at most (100 - 12) / 8 = 11 entries.
    if (length < 12 || length > quint32(bytes.size()) || count > (length - 12) / 8) {
        return std::nullopt;
    }
    const quint64 indexEnd = 12 + quint64(count) * 8;
    QHash<quint32, QByteArrayView> blobs;
    for (quint32 i = 0; i < count; ++i) {
        const quint32 slot = bytes.be32(qsizetype(12 + i * 8));
        const quint32 offset = bytes.be32(qsizetype(16 + i * 8));
        // An offset of 0 marks an unused entry.
        if (offset == 0) {
            continue;
        }
        // A blob must start after the index and leave room for its 8-byte header, magic and
        // length, within the SuperBlob.
        if (offset < indexEnd || quint64(offset) + 8 > length) {
            return std::nullopt;
        }
        const quint32 blobLength = bytes.be32(qsizetype(offset) + 4);
        if (blobLength < 8 || quint64(offset) + blobLength > length) {
            return std::nullopt;
        }
        // For a repeated slot, the first entry is kept.
        if (!blobs.contains(slot)) {
            blobs.insert(slot, signature.sliced(qsizetype(offset), qsizetype(blobLength)));
        }
    }
    return blobs;
}

// The signature blob of one slice, read alone: the header, the load commands, LC_CODE_SIGNATURE.
std::optional<QByteArray> signatureOf(const CodeSignature::Reader& read, const Slice& slice, bool* present = nullptr)
{
    char head[32];
    // Reading 32 bytes covers a 64-bit header; for a 32-bit one, the last 4 bytes belong to the
    // commands and are read again with them.
    if (slice.size < 32 || !read(slice.offset, 32, head)) {
        return std::nullopt;
    }
    const Bytes header(QByteArrayView(head, 32));
    const quint32 magic = header.be32(0);
    // The magic is read big-endian, so the byte-swapped forms mean a little-endian file.
    const bool littleEndian = magic == 0xCEFAEDFE || magic == 0xCFFAEDFE;
    const bool is64 = magic == 0xFEEDFACF || magic == 0xCFFAEDFE;
    if (!littleEndian && magic != 0xFEEDFACE && magic != 0xFEEDFACF) {
        return std::nullopt;
    }
    const qint64 headerSize = is64 ? 32 : 28;
    // The command count and the total command size sit at offsets 16 and 20 in both header widths.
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
    // Commands are walked until the first code-signature command, and each one must lie inside the
    // area read.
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
            // Set as soon as the command is found, before its range is checked, so a caller can
            // tell a broken signature from none.
            if (present) {
                *present = true;
            }
        }
        at += commandSize;
    }
    if (!signature) {
        return std::nullopt;
    }
    const auto [offset, length] = *signature;
    // The offset counts from the slice's start, and the blob must end inside the slice.
    if (length < 12 || length > maximumSignatureSize || quint64(offset) + length > quint64(slice.size)) {
        return std::nullopt;
    }
    QByteArray blob(qsizetype(length), Qt::Uninitialized);
    if (!read(slice.offset + offset, blob.size(), blob.data())) {
        return std::nullopt;
    }
    return blob;
}

// The special slots against the best CodeDirectory: the Info.plist file, and the blobs of the
// signature (requirements, entitlements, ...); the resource seal is not checked.
bool specialSlotsMatch(const QList<CodeDirectory>& directories, const QHash<quint32, QByteArrayView>& blobs,
                       const QByteArray& infoPlist)
{
    // Picks the directory with the highest priority. directories is not empty here, because
    // identityOfSlice returns before this call unless the primary directory parsed.
    const CodeDirectory& best = *std::max_element(directories.cbegin(), directories.cend(),
                                                  [](const CodeDirectory& a, const CodeDirectory& b) {
                                                      return priorityOf(a.hashType) < priorityOf(b.hashType);
                                                  });
    // Counts down from the lower of the declared slot count and 11 to slot 1; with no special
    // slots, nothing is checked.
    for (quint32 slot = std::min(best.specialSlots, maximumSpecialSlot); slot >= 1; --slot) {
        // Slot 3 is the resource seal, which is left unchecked.
        if (slot == 3) {
            continue;
        }
        const QByteArrayView expected = best.specialHash(slot);
        // An all-zero hash marks an unused slot.
        if (std::all_of(expected.cbegin(), expected.cend(), [](char c) { return c == 0; })) {
            continue;
        }
        QByteArrayView component;
        if (slot == 1) {
            component = infoPlist;
        } else if (const auto found = blobs.constFind(slot); found != blobs.cend()) {
            component = *found;
        }
        // A slot with a hash but no component, including an empty Info.plist for slot 1, fails the
        // whole check.
        if (component.isEmpty() || digest(digestOf(best.hashType), component).left(best.hashSize) != expected) {
            return false;
        }
    }

    return true;
}

// What one slice's signature says; nothing when it is broken. `present` says whether the slice
// has a signature at all.
std::optional<SigningIdentity> identityOfSlice(const CodeSignature::Reader& read, const Slice& slice,
                                               const QByteArray& infoPlist, bool* present)
{
    const std::optional<QByteArray> signature = signatureOf(read, slice, present);
    const std::optional<QHash<quint32, QByteArrayView>> blobs =
        signature ? blobsOf(*signature) : std::nullopt;
    // Without a CodeDirectory in slot 0 the slice counts as broken, even though present may
    // already be true.
    if (!blobs || !blobs->contains(codeDirectorySlot)) {
        return std::nullopt;
    }

    // The first CodeDirectory and its alternates, up to the first missing one.
    QList<CodeDirectory> directories;
    // Slot 0 comes first, then 0x1000 to 0x1004, as next runs from 0 to 5. That gives up to six
    // directories, stopping at the first missing slot.
    for (quint32 slot = codeDirectorySlot, next = 0; next <= alternateSlots; ++next) {
        const auto found = blobs->constFind(slot);
        if (found == blobs->cend()) {
            break;
        }
        const std::optional<CodeDirectory> directory = codeDirectoryOf(*found);
        if (!directory) {
            return std::nullopt;
        }
        // Two directories with the same hash type make the signature broken.
        for (const CodeDirectory& other : std::as_const(directories)) {
            if (other.hashType == directory->hashType) {
                return std::nullopt;
            }
        }
        directories.append(*directory);
        slot = firstAlternateSlot + next;
    }
    const CodeDirectory& primary = directories.first();
    SigningIdentity identity;
    identity.isSigned = true;
    identity.valid = true;
    identity.team = primary.team;
    identity.platform = primary.platform;
    // Ad-hoc signed: valid, but no certificate to name.
    if (primary.flags & adhocFlag) {
        identity.adhoc = true;
        return identity;
    }

    const auto wrapper = blobs->constFind(signatureSlot);
    // The CMS wrapper must carry its magic and at least one byte after its 8-byte header.
    if (wrapper == blobs->cend() || Bytes(*wrapper).be32(0) != blobWrapperMagic || wrapper->size() <= 8) {
        return std::nullopt;
    }
    if (!specialSlotsMatch(directories, *blobs, infoPlist)) {
        return std::nullopt;
    }
    QList<CmsSignature::BoundDirectory> bound;
    for (const CodeDirectory& directory : std::as_const(directories)) {
        bound.append({directory.hashType, directory.cdhash()});
    }
    const std::optional<QStringList> names =
        CmsSignature::signerNames(wrapper->sliced(8), primary.bytes, bound, primary.flags & forceExpirationFlag);
    if (!names) {
        return std::nullopt;
    }
    identity.names = *names;
    return identity;
}


} // namespace

QStringList CodeSignature::certificateNames(const Reader& read, qint64 size, const QByteArray& infoPlist)
{
    const SigningIdentity identity = identityOf(read, size, infoPlist);
    // Names come only from a valid signature; anything else gives an empty list.
    return identity.valid ? identity.names : QStringList();
}

SigningIdentity CodeSignature::identityOf(const Reader& read, qint64 size, const QByteArray& infoPlist)
{
    SigningIdentity identity;
    const std::optional<QList<Slice>> slices = slicesOf(read, size);
    if (!slices) {
        // A file that is not Mach-O returns the default identity.
        return identity;
    }
    // No slice is native here: every one must pass, and the first names the certificates.
    for (qsizetype i = 0; i < slices->size(); ++i) {
        bool present = false;
        const std::optional<SigningIdentity> slice = identityOfSlice(read, slices->at(i), infoPlist, &present);
        if (!slice) {
            // Signed but broken, or not signed at all (a slice without a signature).
            identity = SigningIdentity();
            // The file counts as signed when this slice had a signature command or an earlier
            // slice passed. Example: with two slices, the first passing and the second unsigned,
            // isSigned is true and every other field is reset.
            identity.isSigned = present || i > 0;
            return identity;
        }
        if (i == 0) {
            // Later slices must still pass, but only the first slice's identity is kept.
            identity = *slice;
        }
    }
    return identity;
}
