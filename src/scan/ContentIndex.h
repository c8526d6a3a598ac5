#pragma once

#include "base/CancellationToken.h"
#include "base/FileContent.h"
#include "platform/ScannedTree.h"
#include "base/SignatureSet.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <cstdint>
#include <vector>

// The content tests of one rule pass. It knows every signature the pass searches for and keeps
// what each file read so far holds, so a file is read once however many rules test it, and
// records still come in rule order: each rule asks in its turn. Lists of files can be read ahead
// on several threads; what a rule then asks is already known. Usable from any thread.
class ContentIndex {
public:
    explicit ContentIndex(const QList<QByteArray>& signatures);

    // Whether `signature` is one of the pass's.
    bool covers(const QByteArray& signature) const { return set.indexOf(signature) >= 0; }

    // Whether the file at `path` holds `signature`. With `followLink` false a symbolic link at the
    // path itself is not followed (the files a walk found).
    FileContent::Match test(const ScannedTree& tree, const QString& path, const QByteArray& signature, bool followLink,
                            const CancellationToken* cancel);

    // Reads the files of `paths` not read yet, on helper threads beside the calling one.
    void readAhead(const ScannedTree& tree, const QStringList& paths, bool followLink, const CancellationToken* cancel);

private:
    struct Key {
        std::size_t first;
        std::size_t second;
        bool operator==(const Key& other) const { return first == other.first && second == other.second; }
    };
    friend std::size_t qHash(const Key& key, std::size_t seed) noexcept { return key.first ^ seed; }
    struct Known {
        // Read, with the signatures it holds; there but not readable; or nothing to read (missing,
        // not a regular file, a link a walk does not follow).
        enum class State { Read, Unreadable, Nothing } state = State::Nothing;
        std::vector<std::uint32_t> signatures;
    };

    static Key keyOf(const QString& path, bool followLink);
    // Reads the file and keeps what it holds; nothing kept when the read was cancelled.
    Known read(const ScannedTree& tree, const QString& path, bool followLink, const CancellationToken* cancel);

    const SignatureSet set;
    mutable QMutex mutex;
    QHash<Key, Known> known;
};
