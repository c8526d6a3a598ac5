#pragma once

#include "platform/ScannedTree.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Who signed a program, as its code signature says.
struct SigningIdentity {
    // It carries a signature (a Mach-O file without one, or any other file, is not signed).
    bool isSigned = false;
    // The signature passes the basic validation.
    bool valid = false;
    // Signed without a certificate (valid, but no one vouches for it).
    bool adhoc = false;
    // The team identifier of the signature; the platform's own code.
    QString team;
    bool platform = false;
    // The common names of the certificates, the signing certificate first.
    QStringList names;

    QString signer() const { return names.value(0); }
    // In a few words: the signer ("Apple (platform)" for the platform's own code), "ad-hoc",
    // "broken signature" or "unsigned".
    QString describe() const;
};

// The embedded code signature of an application's main executable, read on any system: the
// stand-in for the Security framework's static-code check with basic validation and its signing
// information. For every Mach-O slice (thin or universal files) it finds LC_CODE_SIGNATURE, the
// SuperBlob, the CodeDirectories and the CMS blob, and checks what basic validation checks:
// the structure and bounds of every blob, the CMS signature over the first CodeDirectory with
// its message digest, the hash-agility attributes binding the other CodeDirectories, the
// certificate chain (code-signing use, signatures, up to a self-signed root that anchors it as
// the platform does implicitly; expiry only when the signature asks for it), and the hashes of
// the Info.plist and of the blobs in the special slots. Executable pages and resources are not
// hashed. Only the headers, the load commands and the signature blob are read.
//
// Files made by attackers are expected: every offset and length is checked before use, counts
// and sizes are bounded, and anything wrong gives no names.
class CodeSignature {
public:
    // Reads `length` bytes at `offset` of the executable into `into`; false when it cannot.
    using Reader = std::function<bool(qint64 offset, qint64 length, char* into)>;

    // The common names of the certificates of the application's signature, the signing
    // certificate first; empty when the bundle has no main executable, or it is unsigned, ad-hoc
    // signed or fails the basic validation.
    static QStringList certificateNames(const ScannedTree& tree, const QString& applicationPath);

    // The same for an executable of `size` bytes read through `read`, with the bundle's
    // Info.plist bytes (for its hash in the signature).
    static QStringList certificateNames(const Reader& read, qint64 size, const QByteArray& infoPlist);
    // Whether the executable is signed, whether the signature holds, and by whom.
    static SigningIdentity identityOf(const Reader& read, qint64 size, const QByteArray& infoPlist);
    // The same for a program file of the tree: a regular file opened without following a link;
    // inside a bundle (".../X.app/Contents/MacOS/x") the bundle's Info.plist is bound to it.
    static SigningIdentity identityOf(const ScannedTree& tree, const QString& programPath);
    // The identity of a detected item that is a program: an application bundle (its main
    // executable) or a Mach-O file; nothing for anything else.
    static std::optional<SigningIdentity> identityOfItem(const ScannedTree& tree, const QString& path);
};
