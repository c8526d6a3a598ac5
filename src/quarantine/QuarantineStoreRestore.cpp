// Restoring a quarantined item: its archive checked whole, then unpacked under a temporary name
// beside where it goes and renamed into place.
#include "quarantine/QuarantineStore.h"

#include "base/FileDescriptor.h"
#include "base/PathText.h"
#include "database/ContainerReader.h"
#include "database/RNCryptor.h"
#include "platform/KernelPaths.h"
#include "quarantine/ItemArchive.h"
#include "quarantine/QuarantineStoreParts.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace QuarantineStoreParts;

class QuarantineStore::SealedArchive {
public:
    // `fd`: the archive, open for reading (-1: missing); the archive owns it.
    SealedArchive(int fd, QString secret, const CancellationToken* cancel)
        : secret(std::move(secret))
        , cancel(cancel)
    {
        if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
        }
    }

    bool stopped() const { return cancel && cancel->isCancelled(); }

    // Reads the whole archive once to check its HMAC, then is ready to give its plaintext.
    bool verify(QString* problem)
    {
        if (!file.isOpen()) {
            *problem = u"the kept item is missing from the quarantine folder"_s;
            return false;
        }
        // A container cut before its header gives no plaintext and no error: damaged too.
        bool whole = true;
        qint64 plaintext = 0;
        for (;;) {
            const std::optional<QByteArray> piece = next();
            if (!piece) {
                whole = false;
                break;
            }
            if (piece->isEmpty() && ended) {
                break;
            }
            plaintext += piece->size();
        }
        whole = whole && plaintext > 0;
        if (stopped()) {
            *problem = u"the restore was stopped"_s;
            return false;
        }
        if (!whole || !file.seek(0)) {
            *problem = u"the kept item is damaged: its check does not match"_s;
            return false;
        }
        reader.reset();
        ended = false;
        return true;
    }

    // The next piece of plaintext; empty at the end; nothing when the archive is damaged.
    std::optional<QByteArray> next()
    {
        if (!reader) {
            reader = makeReader();
            reader->setHandler([this](RNCryptor& cryptor, const QByteArray& plain) {
                pending.append(plain);
                damaged = damaged || (cryptor.isFinished() && cryptor.error().has_value());
            });
        }
        QByteArray block(blockSize, Qt::Uninitialized);
        while (pending.isEmpty() && !ended && !damaged) {
            const qint64 read = file.read(block.data(), block.size());
            if (read < 0) {
                damaged = true;
            } else if (read == 0) {
                reader->finish();
                ended = true;
            } else {
                reader->addData(block.left(read));
            }
        }
        if (damaged || stopped()) {
            return std::nullopt;
        }
        return std::exchange(pending, QByteArray());
    }

private:
    static constexpr qsizetype blockSize = qsizetype(1) << 20;

    std::unique_ptr<ContainerReader> makeReader() const
    {
        if (!secret.startsWith(keysPrefix)) {
            // Sealed with a password by an earlier build.
            return std::make_unique<ContainerReader>(secret, nullptr);
        }
        QByteArray keys = QByteArray::fromBase64(secret.mid(keysPrefix.size()).toLatin1());
        auto made = std::make_unique<ContainerReader>(keys.left(32), keys.mid(32), nullptr);
        wipe(keys);
        return made;
    }

    QFile file;
    QString secret;
    const CancellationToken* cancel;
    std::unique_ptr<ContainerReader> reader;
    QByteArray pending;
    bool ended = false;
    bool damaged = false;
};

QString QuarantineStore::restoreFolder(const ScannedTree& tree, const QuarantineEntry& entry, const QString& into,
                                      QString* problem)
{
    const QString originalFolder = splitPath(entry.path).first;
    const QString original = entry.root == u"/"_s ? originalFolder : entry.root + originalFolder;
    QString target = tree.normalised(into.isEmpty() ? original : into);
    if (target.isEmpty() && QDir::isAbsolutePath(into) && entry.root != u"/"_s) {
        // A folder as the scanned system names it.
        target = tree.normalised(entry.root + into);
    }
    if (target.isEmpty()) {
        *problem = u"%1 lies outside the scanned system"_s.arg(PathText::forText(into));
    }
    return target;
}

bool QuarantineStore::writeRestoreNote(const QByteArray& note, const QString& root, const QString& target,
                                       const QByteArray& temporary, QString* problem) const
{
    const FileDescriptor noteFile(::openat(archiveDirectory.get(), note.constData(),
                                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    const QByteArray said = PathText::toNative(root) + '\n' + PathText::toNative(target) + '/' + temporary;
    if (!noteFile.isOpen() || ::write(noteFile.get(), said.constData(), size_t(said.size())) != said.size() ||
        ::fsync(noteFile.get()) != 0) {
        *problem = u"the quarantine folder %1 cannot be written: %2"_s.arg(archiveFolder, errnoText(errno));
        ::unlinkat(archiveDirectory.get(), note.constData(), 0);
        return false;
    }
    return true;
}

std::optional<QString> QuarantineStore::restore(qint64 id, const QString& into, QString* problem,
                                                const CancellationToken* cancel, QString* notice)
{
    const std::optional<Stored> kept = stored(id, problem);
    if (!kept || !holdFolder(problem)) {
        return std::nullopt;
    }
    // Held shared while it runs: the clean-up never takes a restore under way for an abandoned one.
    const FileDescriptor restoring = lockFolder(LOCK_SH);
    SealedArchive sealed(openArchive(kept->archive), kept->secret, cancel);
    if (!sealed.verify(problem)) {
        return std::nullopt;
    }
    const ScannedTree tree(kept->entry.root);
    const QByteArray name = splitPath(kept->entry.path).second;
    const QString target = restoreFolder(tree, kept->entry, into, problem);
    if (target.isEmpty()) {
        return std::nullopt;
    }
    const QString restored = target + u'/' + PathText::fromNative(name);
    // The folder is reached from the root without following a link, and what is missing of it is
    // made: a link planted where a folder was never takes the item somewhere else.
    int error = 0;
    const FileDescriptor folderFd = tree.makeFolder(target, uid_t(kept->entry.owner), &error);
    if (!folderFd.isOpen()) {
        *problem = error == ELOOP
                       ? u"%1 was not restored: there is a link on the way to %2, which a restore never follows "
                         "(choose another folder with Restore to…)"_s.arg(PathText::forText(restored),
                                                                          PathText::forText(target))
                       : u"%1 is not a folder that can be written: %2"_s.arg(PathText::forText(target), errnoText(error));
        return std::nullopt;
    }
    struct stat there {};
    if (::fstatat(folderFd.get(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        *problem = u"%1 was not restored: something is already there"_s.arg(PathText::forText(restored));
        return std::nullopt;
    }
    // Written under a temporary name and renamed into place when whole: an interrupted restore never
    // leaves part of the item under its name. The note beside the archive lets the next clean-up
    // find a temporary that an ended program left.
    const QByteArray temporary = ".quorvex-restore-" + randomBytes(8).toHex();
    const QByteArray note = QFile::encodeName(kept->archive) + ".restoring";
    if (!writeRestoreNote(note, kept->entry.root, target, temporary, problem)) {
        return std::nullopt;
    }
    const auto dropNote = qScopeGuard([&] { ::unlinkat(archiveDirectory.get(), note.constData(), 0); });
    int stripped = 0;
    if (!ItemArchive::unpack([&sealed] { return sealed.next(); }, folderFd.get(), temporary, problem, &stripped)) {
        if (sealed.stopped()) {
            *problem = u"the restore was stopped"_s;
        }
        *problem = u"%1 was not restored: %2"_s.arg(PathText::forText(restored), *problem);
        return std::nullopt;
    }
    if (KernelPaths::renameNoReplace(folderFd.get(), temporary, folderFd.get(), name) != 0) {
        const int renameError = errno;
        (void)ScannedTree::removeEntry(folderFd.get(), temporary, PathText::fromNative(temporary));
        *problem = u"%1 was not restored: %2"_s.arg(PathText::forText(restored),
                                                   renameError == EEXIST ? u"something is already there"_s
                                                                         : errnoText(renameError));
        return std::nullopt;
    }
    ::fsync(folderFd.get());
    if (stripped > 0 && notice) {
        *notice = u"%1 item(s) of %2 were restored without their setuid, setgid and sticky bits: their owner "
                  "could not be given back"_s.arg(stripped).arg(PathText::forText(restored));
    }
    if (!dropEntry(id, kept->archive, problem)) {
        return std::nullopt;
    }
    return restored;
}
