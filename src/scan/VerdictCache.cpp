/*
 * Keeps "clean" verdicts between scans, so a file whose identity and times have not changed can
 * skip a content scan. The constructor maps the saved table read-only when its generation matches.
 * `lookup` probes that mapping, while `recordClean` and `forget` only collect changes in memory
 * under the mutex. `save` takes an exclusive file lock, rereads the table on disk, applies the
 * collected changes over it, and renames a complete new table into place. The table is an
 * open-addressing hash of fixed-size slots, with checksums on the header and on each slot.
 */
#include "scan/VerdictCache.h"

#include "base/FileContent.h"
#include "base/FileDescriptor.h"
#include "platform/KernelPaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The table's file: a header, then `slotCount` slots, each empty (all zero) or one verdict.
constexpr char magic[8] = {'Q', 'V', 'V', 'E', 'R', 'D', '0', '2'};

// The file is mapped and read directly as this layout, so its size is pinned at 64 bytes.
// `generation` holds the 32-byte SHA-256 made by the constructor.
struct Header {
    char magic[8];
    quint64 slotCount;
    quint64 entries;
    unsigned char generation[32];
    // A hash of everything above: a header written in part is no header.
    quint64 check;
};
static_assert(sizeof(Header) == 64);

// 48 bytes of 64-bit fields plus two 32-bit fields gives 56 bytes, fixed because slots are read
// from the mapping as they stand.
struct Slot {
    quint64 device;
    quint64 inode;
    // What else the verdict was of (the name the file was seen by, where that changes it).
    quint64 context;
    qint64 size;
    qint64 modifiedNs;
    qint64 changedNs;
    // When it was judged (seconds since 1970), for keeping the newest.
    quint32 judgedAt;
    // A hash of the fields above, never 0; 0 is an empty slot. A slot written in part is none.
    quint32 check;
};
static_assert(sizeof(Slot) == 56);

// This caps the `slotCount` a file may claim, at 8,388,608 slots, so the size computed from a
// damaged header stays bounded.
constexpr quint64 largestTable = quint64(8) << 20;

quint64 mix(quint64 value)
{
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// Folds whole 8-byte words only, and a shorter tail is not hashed. Both uses hash 56 or 48 bytes,
// so no byte is left out.
quint64 hashOf(const void* bytes, size_t size)
{
    quint64 hash = 0x9e3779b97f4a7c15ULL;
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i + 8 <= size; i += 8) {
        quint64 word = 0;
        std::memcpy(&word, at + i, 8);
        hash = mix(hash ^ word);
    }
    return hash;
}

// Takes the upper 32 bits of the hash of the first 48 bytes, XORed with `judgedAt`. A result of 0
// becomes 1, so a filled slot never reads as empty.
quint32 checkOf(const Slot& slot)
{
    const quint32 check = quint32(hashOf(&slot, offsetof(Slot, judgedAt)) >> 32) ^ slot.judgedAt;
    return check == 0 ? 1 : check;
}

// The home slot of a key. Both writing and finding start here and step forward one slot at a time,
// wrapping around at the end.
quint64 slotOf(quint64 device, quint64 inode, quint64 context, quint64 slotCount)
{
    return mix(mix(device * 0x100000001b3ULL ^ inode) ^ context) % slotCount;
}

Slot slotFor(const FileIdentity& identity, quint64 context, quint32 judgedAt)
{
    Slot slot{identity.device, identity.inode, context, identity.size, identity.modifiedNs, identity.changedNs, judgedAt, 0};
    slot.check = checkOf(slot);
    return slot;
}

QByteArray fileName(const QString& name, const char* suffix)
{
    return QFile::encodeName(name) + suffix;
}

// Writes a table of `entries` aside in the folder `folder`, then renames it over the table
// `name`: readers see the old one or the new one. Why not, when it could not.
std::optional<QString> replaceTable(int folder, const QString& name, const QByteArray& generation,
                                    const std::vector<Slot>& entries)
{
    // Three quarters full at most: a lookup looks at a slot or two.
    const quint64 slotCount = std::max<quint64>(16, entries.size() + entries.size() / 3 + 1);
    // Zero-filled, so every slot not written below stays empty (check 0). For example, 12 entries
    // make 12+4+1=17 slots, and 0 entries make 16 empty slots.
    QByteArray bytes(qsizetype(sizeof(Header) + slotCount * sizeof(Slot)), '\0');
    auto* header = reinterpret_cast<Header*>(bytes.data());
    auto* table = reinterpret_cast<Slot*>(header + 1);
    // Linear probing: a slot goes to the first empty slot from its home. There is always room,
    // because `slotCount` is greater than the number of entries.
    for (const Slot& slot : entries) {
        quint64 at = slotOf(slot.device, slot.inode, slot.context, slotCount);
        while (table[at].check != 0) {
            at = (at + 1) % slotCount;
        }
        table[at] = slot;
    }
    std::memcpy(header->magic, magic, sizeof(magic));
    header->slotCount = slotCount;
    header->entries = entries.size();
    std::memcpy(header->generation, generation.constData(), sizeof(header->generation));
    header->check = hashOf(header, offsetof(Header, check));
    // The random name sits in the same folder, so the rename below stays within one file system.
    // `O_EXCL` with `O_NOFOLLOW` makes sure a fresh file is created, not an existing file or link.
    const QByteArray temporary =
        fileName(name, ".") + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".new";
    const FileDescriptor out(
        ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.isOpen()) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    qsizetype written = 0;
    int error = 0;
    // Retries interrupted and partial writes. A write of 0 bytes counts as the disk being full.
    while (written < bytes.size() && error == 0) {
        const ssize_t n = ::write(out.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0) {
            written += n;
        } else if (n == 0 || errno != EINTR) {
            error = n == 0 ? ENOSPC : errno;
        }
    }
    // The rename happens only after every byte is written. On any failure the temporary file is
    // removed and the old table stays.
    if (error == 0 && ::renameat(folder, temporary.constData(), folder, fileName(name, ".verdicts").constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        return QString::fromLocal8Bit(std::strerror(error));
    }
    return std::nullopt;
}

} // namespace

// The table as it was read: mapped, never changed.
struct VerdictCache::Table {
    // `MAP_FAILED` means nothing is mapped, so the destructor unmaps only a real mapping.
    void* mapped = MAP_FAILED;
    size_t size = 0;
    const Header* header = nullptr;
    const Slot* cells = nullptr;

    ~Table()
    {
        if (mapped != MAP_FAILED) {
            ::munmap(mapped, size);
        }
    }

    // The slot holding `device`, `inode` and `context`, or none.
    const Slot* find(quint64 device, quint64 inode, quint64 context) const
    {
        // Probes at most `slotCount` slots. An empty slot ends the search, because entries are
        // placed without gaps after their home slot. A slot whose check fails is skipped but does
        // not end the search.
        const quint64 count = header->slotCount;
        for (quint64 probe = 0, at = slotOf(device, inode, context, count); probe < count;
             ++probe, at = (at + 1) % count) {
            const Slot& slot = cells[at];
            if (slot.check == 0) {
                return nullptr;
            }
            if (slot.device == device && slot.inode == inode && slot.context == context && slot.check == checkOf(slot)) {
                return &slot;
            }
        }
        return nullptr;
    }

    // The table `name` of the open folder `folder`, when it is one of `generation`. A file
    // there that is no table is removed, and said in `problem`.
    static std::unique_ptr<Table> read(int folder, const QString& name, const QByteArray& generation, QString* problem)
    {
        const QByteArray file = fileName(name, ".verdicts");
        const FileDescriptor fd(::openat(folder, file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // A missing file just means there is no table yet. Any other failure to open falls
        // through, and the file is removed.
        if (!fd.isOpen() && errno == ENOENT) {
            return nullptr;
        }
        struct stat status {};
        QString wrong;
        if (!fd.isOpen()) {
            wrong = errno == ELOOP ? u"it is a link"_s : QString::fromLocal8Bit(std::strerror(errno));
        } else if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            wrong = u"it is no regular file"_s;
        } else if (status.st_uid != ::geteuid() || (status.st_mode & 022) != 0) {
            wrong = u"another account could have written it"_s;
        } else if (quint64(status.st_size) < sizeof(Header)) {
            wrong = u"it is cut short"_s;
        }
        auto table = std::make_unique<Table>();
        if (wrong.isEmpty()) {
            table->size = size_t(status.st_size);
            table->mapped = ::mmap(nullptr, table->size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
            if (table->mapped == MAP_FAILED) {
                wrong = QString::fromLocal8Bit(std::strerror(errno));
            }
        }
        if (wrong.isEmpty()) {
            table->header = static_cast<const Header*>(table->mapped);
            table->cells = reinterpret_cast<const Slot*>(table->header + 1);
            const Header& header = *table->header;
            // Checks that the header is whole, by its checksum. It then bounds `slotCount` before
            // the size below is computed from it.
            if (std::memcmp(header.magic, magic, sizeof(magic)) != 0 || header.check != hashOf(&header, offsetof(Header, check)) ||
                header.slotCount == 0 || header.slotCount > largestTable || header.entries > header.slotCount) {
                wrong = u"it is damaged"_s;
            } else if (table->size != sizeof(Header) + header.slotCount * sizeof(Slot)) {
                wrong = u"it is cut short"_s;
            }
        }
        // A file that is not a usable table is deleted, so the next save writes a fresh one.
        if (!wrong.isEmpty()) {
            *problem = u"The kept verdicts (%1) could not be used (%2) and are made anew: every file is scanned."_s.arg(name, wrong);
            ::unlinkat(folder, file.constData(), 0);
            return nullptr;
        }
        // A table of another generation is left in place but not used. `save` then starts from
        // nothing and replaces it.
        if (std::memcmp(table->header->generation, generation.constData(), sizeof(Header::generation)) != 0) {
            return nullptr;
        }
        return table;
    }
};

// Storing the SHA-256 makes any generation fit the 32-byte header field. A folder that cannot be
// opened leaves no table and no problem.
VerdictCache::VerdictCache(QString folder, QString name, const QByteArray& generation)
    : folder(std::move(folder))
    , name(std::move(name))
    , generation(QCryptographicHash::hash(generation, QCryptographicHash::Sha256))
{
    const FileDescriptor held(::open(QFile::encodeName(this->folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (held.isOpen()) {
        table = Table::read(held.get(), this->name, this->generation, &problem);
    }
}

VerdictCache::~VerdictCache() = default;

VerdictCache::Answer VerdictCache::lookup(int fd, const FileIdentity& identity, quint64 context) const
{
    // Files that are not regular are never trusted. Whether a device keeps change times is asked
    // once per device and cached under the mutex.
    if (identity.kind != FileIdentity::Kind::Regular) {
        return Answer::Untrusted;
    }
    {
        QMutexLocker lock(&mutex);
        auto trusted = trustedDevices.constFind(identity.device);
        if (trusted == trustedDevices.cend()) {
            trusted = trustedDevices.insert(identity.device, KernelPaths::keepsChangeTimes(fd));
        }
        if (!*trusted) {
            return Answer::Untrusted;
        }
    }
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A change time in whole seconds suggests second precision, so the margin becomes at least 2
    // seconds. For example, `changedNs` 5,000,000,000 gives `max(recentChange, 2s)`. A file
    // changed within the margin of now is not trusted, since a further change could leave the same
    // times.
    const std::chrono::nanoseconds margin =
        identity.changedNs % 1000000000 == 0 ? std::max<std::chrono::nanoseconds>(recentChange, std::chrono::seconds(2))
                                              : recentChange;
    if (now - identity.changedNs < qint64(margin.count())) {
        return Answer::Untrusted;
    }
    // The mapped table never changes after the constructor, so it is read without the mutex. A
    // verdict needs size, modification time and change time all equal.
    const Slot* slot = table ? table->find(identity.device, identity.inode, context) : nullptr;
    if (!slot || slot->size != identity.size || slot->modifiedNs != identity.modifiedNs ||
        slot->changedNs != identity.changedNs) {
        return Answer::Unknown;
    }
    QMutexLocker lock(&mutex);
    ++found;
    return Answer::Clean;
}

void VerdictCache::recordClean(const FileIdentity& identity, quint64 context)
{
    QMutexLocker lock(&mutex);
    // A later change to the same key replaces an earlier one. Nothing reaches the disk until
    // `save`.
    learnt.insert({identity.device, identity.inode, context}, identity);
}

void VerdictCache::forget(const FileIdentity& identity, quint64 context)
{
    QMutexLocker lock(&mutex);
    // `std::nullopt` tells `save` to drop the key from the table.
    learnt.insert({identity.device, identity.inode, context}, std::nullopt);
}

qint64 VerdictCache::hits() const
{
    QMutexLocker lock(&mutex);
    return found;
}

Result VerdictCache::save()
{
    QMutexLocker lock(&mutex);
    // With no changes, nothing is written.
    if (learnt.isEmpty()) {
        return Result::success();
    }
    const auto failed = [this](const QString& what) {
        return Result::failure(u"The verdicts could not be kept in %1: %2"_s.arg(folder, what));
    };
    if (!FileContent::makePrivateFolder(folder)) {
        return failed(u"the folder cannot be made, or is not this account's alone"_s);
    }
    const FileDescriptor held(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The lock file orders saves across processes. The lock is held until `lockFile` closes on
    // return.
    const FileDescriptor lockFile(held.isOpen() ? ::openat(held.get(), fileName(name, ".lock").constData(),
                                                           O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)
                                                : -1);
    if (!lockFile.isOpen() || ::flock(lockFile.get(), LOCK_EX) != 0) {
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // The table as it is now (another scan may have saved since this one began), and what this
    // one learnt over it.
    QString ignored;
    // Rereading under the lock merges with a save made by another scan since this one began,
    // instead of overwriting it. A damaged file may be deleted here.
    const std::unique_ptr<Table> current = Table::read(held.get(), name, generation, &ignored);
    QHash<Key, Slot> kept;
    if (current) {
        for (quint64 i = 0; i < current->header->slotCount; ++i) {
            const Slot& slot = current->cells[i];
            // Only slots whose check verifies carry over.
            if (slot.check != 0 && slot.check == checkOf(slot)) {
                kept.insert({slot.device, slot.inode, slot.context}, slot);
            }
        }
    }
    // Clamped into 32-bit seconds for `judgedAt`.
    const auto now = quint32(std::clamp<qint64>(QDateTime::currentSecsSinceEpoch(), 0, UINT32_MAX));
    for (auto change = learnt.cbegin(); change != learnt.cend(); ++change) {
        if (change.value()) {
            kept.insert(change.key(), slotFor(*change.value(), change.key().context, now));
        } else {
            kept.remove(change.key());
        }
    }
    std::vector<Slot> entries(kept.cbegin(), kept.cend());
    // `nth_element` moves the `maximumEntries` newest verdicts to the front, in no set order, and
    // the oldest are cut off.
    if (entries.size() > size_t(maximumEntries)) {
        std::nth_element(entries.begin(), entries.begin() + maximumEntries, entries.end(),
                         [](const Slot& a, const Slot& b) { return a.judgedAt > b.judgedAt; });
        entries.resize(size_t(maximumEntries));
    }
    if (const std::optional<QString> problem = replaceTable(held.get(), name, generation, entries)) {
        return failed(*problem);
    }
    // Cleared only on success, so a failed save keeps its changes for another try.
    learnt.clear();
    return Result::success();
}

// A missing folder counts as success. It stops at the first file it cannot remove. Only names
// ending in ".verdicts" match, so lock and temporary files stay.
Result VerdictCache::clear(const QString& folder)
{
    const FileDescriptor held(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.isOpen()) {
        return errno == ENOENT ? Result::success()
                               : Result::failure(u"%1: %2"_s.arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // By name inside the folder held open: a link there is removed as a link.
    for (const QString& name : QDir(folder).entryList({u"*.verdicts"_s}, QDir::Files | QDir::System | QDir::Hidden)) {
        const QByteArray file = QFile::encodeName(name);
        if (::unlinkat(held.get(), file.constData(), 0) != 0 && errno != ENOENT) {
            return Result::failure(u"%1/%2: %3"_s.arg(folder, name, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    return Result::success();
}
