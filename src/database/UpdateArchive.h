#pragma once

#include "base/CancellationToken.h"
#include "database/DatabaseUpdater.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The update archive: what it may hold, unpacked within bounds with libarchive, and checked before
// anything of it is installed. Runs on the updater's unpacking thread.
namespace UpdateArchive {

// A version marker is a line or two, never a page.
constexpr qsizetype versionLimit = 256;
// The files an update may install, by the names build-update gives them.
extern const QStringList knownNames;

// "N GB" or "N MB".
QString sizeText(qint64 bytes);
// The text of `bytes` when they are valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// Unpacks the database files of `archive` into the fresh folder `folder`; "" when done, else why.
QString unpack(const DatabaseStore& store, const QString& archive, const QString& folder, qint64 limit, const CancellationToken& cancel);
// Checks every unpacked file opens with its password and, for the rules, parses; "" or why.
QString checkUnpacked(const QString& folder, const DatabaseUpdater::Passwords& passwords,
                      const CancellationToken& cancel);

} // namespace UpdateArchive
