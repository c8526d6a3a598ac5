#pragma once

#include "base/CancellationToken.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

// One item of the scanned tree as a pax archive: a regular file, a symbolic link as a link, or a
// folder with its whole tree, with modes, owners and modification times. Packing reads through
// descriptors and never follows a link at or below the item; unpacking writes through
// descriptors below one open folder, creates every entry anew (nothing there is replaced or
// followed) and takes names only as single components, so nothing lands outside that folder.
// Names are bytes: a name that is not UTF-8 goes in and comes back as it was.
class ItemArchive {
public:
    // Takes the next bytes of the archive; false stops the packing.
    using Sink = std::function<bool(QByteArrayView)>;
    // Gives the next bytes of the archive: empty at its end, nothing when it cannot be read.
    using Source = std::function<std::optional<QByteArray>()>;

    // What the item was, as it was packed.
    struct Packed {
        // Bytes of content (the file's, or every file's of a folder).
        qint64 size = 0;
        // SHA-256 of a regular file's content ("" for a link or a folder).
        QByteArray contentSha256;
        uid_t owner = 0;
        mode_t mode = 0;
    };

    // Packs the entry `name` of the open folder `parent`, handing the archive to `sink` as it is
    // made. `limit` caps the content packed; nothing (and why in `problem`) when the item cannot
    // be read whole, is over the limit, the sink refuses, or the packing is cancelled.
    static std::optional<Packed> pack(int parent, const QByteArray& name, qint64 limit, const Sink& sink,
                                      QString* problem, const CancellationToken* cancel = nullptr);

    // Writes the item of the archive that `source` gives, piece by piece, as the entry `name` of
    // the open folder `parent`, which must not hold that name yet. False (and why) otherwise;
    // what was written of a failed item is removed.
    // Owners and groups are given back where this runs as root; a setuid, setgid or sticky bit is
    // kept only on an entry that has its recorded owner and group (`stripped`: how many lost one).
    static bool unpack(const Source& source, int parent, const QByteArray& name, QString* problem,
                       int* stripped = nullptr);
};
