#include "platform/CodeSignature.h"

#include "platform/InfoPlist.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Signatures of the programs and bundles of a scanned tree: each file read through one
// descriptor opened without following a link, a bundle's program with its Info.plist.

namespace {

// The identity of the file at `path` of the tree, read through one descriptor opened without
// following a link; `found` says whether there is such an entry (anything but a regular file
// is not signed).
SigningIdentity identityOfFile(const ScannedTree& tree, const QString& path, const QByteArray& infoPlist, bool* found)
{
    const FileDescriptor file = tree.open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    struct stat status {};
    *found = file.isOpen() && ::fstat(file.get(), &status) == 0;
    if (!*found || !S_ISREG(status.st_mode)) {
        return SigningIdentity();
    }
    const int fd = file.get();
    const CodeSignature::Reader read = [fd](qint64 offset, qint64 length, char* into) {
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
    return CodeSignature::identityOf(read, status.st_size, infoPlist);
}

// The identity of a bundle's main executable; `found` says whether it has one.
SigningIdentity identityOfBundle(const ScannedTree& tree, const QString& applicationPath, bool* found)
{
    *found = false;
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
        return SigningIdentity();
    }
    for (const QString& place : {u"/Contents/MacOS/"_s, u"/Contents/"_s, u"/"_s}) {
        const SigningIdentity identity = identityOfFile(tree, bundle + place + executable, infoPlist, found);
        if (*found) {
            return identity;
        }
    }
    return SigningIdentity();
}

} // namespace

QStringList CodeSignature::certificateNames(const ScannedTree& tree, const QString& applicationPath)
{
    bool found = false;
    const SigningIdentity identity = identityOfBundle(tree, applicationPath, &found);
    return identity.valid ? identity.names : QStringList();
}

QString SigningIdentity::describe() const
{
    if (!isSigned) {
        return u"unsigned"_s;
    }
    if (!valid) {
        return u"broken signature"_s;
    }
    if (adhoc) {
        return u"ad-hoc"_s;
    }
    return platform ? u"Apple (platform)"_s : signer();
}

std::optional<SigningIdentity> CodeSignature::identityOfItem(const ScannedTree& tree, const QString& path)
{
    const ScannedTree::Status status = tree.status(path);
    if (status.isDirectory) {
        bool found = false;
        SigningIdentity identity = identityOfBundle(tree, path, &found);
        return found || path.endsWith(u".app"_s) || path.endsWith(u".app/"_s) ? std::optional(identity) : std::nullopt;
    }
    // A file is a program when it starts as a Mach-O file (thin or universal) does.
    const FileDescriptor file = tree.open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    quint8 head[4] = {};
    if (!file.isOpen() || ::pread(file.get(), head, sizeof head, 0) != ssize_t(sizeof head)) {
        return std::nullopt;
    }
    const quint32 magic = quint32(head[0]) << 24 | quint32(head[1]) << 16 | quint32(head[2]) << 8 | head[3];
    static const quint32 programs[] = {0xFEEDFACE, 0xFEEDFACF, 0xCEFAEDFE, 0xCFFAEDFE, 0xCAFEBABE, 0xBEBAFECA};
    if (std::find(std::begin(programs), std::end(programs), magic) == std::end(programs)) {
        return std::nullopt;
    }
    return identityOf(tree, path);
}

SigningIdentity CodeSignature::identityOf(const ScannedTree& tree, const QString& programPath)
{
    // A program of a bundle has the bundle's Info.plist hashed into its signature.
    QByteArray infoPlist;
    const qsizetype macos = programPath.lastIndexOf(u"/Contents/MacOS/"_s);
    if (macos > 0 && !programPath.mid(macos + 16).contains(u'/')) {
        infoPlist = InfoPlist::bytesOf(tree, programPath.left(macos)).value_or(QByteArray());
    }
    bool found = false;
    return identityOfFile(tree, programPath, infoPlist, &found);
}
