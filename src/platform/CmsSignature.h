#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include <optional>

// The CMS signature inside a Mach-O code signature, checked as code is checked: a detached
// signature over the first CodeDirectory whose hash-agility attributes bind every CodeDirectory,
// by a chain of certificates that may sign code up to a self-signed root it carries.
namespace CmsSignature {

// A CodeDirectory as the signature binds it: its hash type and its cdhash.
struct BoundDirectory {
    quint8 hashType = 0;
    QByteArray cdhash;
};

// The common names of the signer's chain, leaf first; nothing when `der` does not verify over
// `signedContent`, does not bind exactly `directories` (more than one needs the attributes), or
// its chain is not trusted (expiry counted only with `considerExpiration`).
std::optional<QStringList> signerNames(QByteArrayView der, QByteArrayView signedContent,
                                       const QList<BoundDirectory>& directories, bool considerExpiration);

} // namespace CmsSignature
