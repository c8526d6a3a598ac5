#pragma once

#include "base/CancellationToken.h"
#include "base/FileContent.h"
#include "platform/ScannedTree.h"
#include "scan/SignatureSet.h"
#include "scan/VerdictCache.h"
#include "scan/YaraRules.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The content tests of one rule pass. It knows every signature and every YARA rule the pass
// searches with and keeps what each file read so far holds, so a file is read once however many
// rules test it, and records still come in rule order: each rule asks in its turn. Lists of files
// can be read ahead on several threads; what a rule then asks is already known. Usable from any
// thread.
class ContentIndex {
public:
    // The YARA rules of the pass: the rule items' (by their text) and, from `firstUserSource` on,
    // the user's own files, which run over every file the pass reads.
    struct Yara {
        std::shared_ptr<const YaraRules> rules;
        QHash<QByteArray, std::uint32_t> itemSources;
        std::uint32_t firstUserSource = 0;
        // Some of the user's own rules compiled: every file read is shown to YARA.
        bool userRules = false;
        // The processor time a file may take: `timeout`, and `perMegabyte` for each MB it has,
        // at most `timeLimit`.
        std::chrono::seconds timeout{2};
        std::chrono::seconds perMegabyte{1};
        std::chrono::seconds timeLimit{60};
        // YARA reads a file whole, in memory: larger files are left to the signatures.
        qint64 sizeLimit = qint64(64) << 20;
        // What names the rules: every source's name and text.
        QByteArray fingerprint;
    };

    explicit ContentIndex(const QList<QByteArray>& signatures);
    ContentIndex(const QList<QByteArray>& signatures, Yara yara);

    // With `kept`, a file found clean before by the same searches (kept under a generation that
    // says so) and unchanged since is not read again, and each file found clean is kept.
    void setVerdicts(VerdictCache* kept) { verdicts = kept; }

    // The index of `signature` among the pass's, or -1.
    qsizetype indexOf(const QByteArray& signature) const { return set.indexOf(signature); }

    // Whether the file at `path` holds the signature of index `signature`. With `followLink` false
    // a symbolic link at the path itself is not followed (the files a walk found).
    FileContent::Match test(const ScannedTree& tree, const QString& path, qsizetype signature, bool followLink,
                            const CancellationToken* cancel);

    // What is known of one file: read (with the signatures and YARA sources it holds), there but
    // not readable, or nothing to read (missing, not a regular file, a link a walk does not follow).
    struct Answer {
        // Failed: the search itself failed on it (named in failures()).
        enum class State { Read, Unreadable, Nothing, Failed } state = State::Nothing;
        std::vector<std::uint32_t> signatures;
        // The rule items' YARA sources it matches, ascending; whether YARA looked at it (or
        // found it too large).
        std::vector<std::uint32_t> yaraSources;
        bool yaraDone = false;
    };
    // The answers for every file of `paths`, in order, read first where not known yet, and kept
    // under `key` (what names the list: its folder) for the rest of the pass, so that the next rule
    // on the same files costs a look at a list. Nothing when cancelled.
    std::shared_ptr<const std::vector<Answer>> answersFor(const QString& key, const ScannedTree& tree,
                                                          const QStringList& paths, bool followLink,
                                                          const CancellationToken* cancel, bool forYara = false);
    // What an answer says of a signature (by index) and of a YARA source.
    static FileContent::Match signatureMatch(const Answer& answer, qsizetype signature);
    static FileContent::Match yaraMatch(const Answer& answer, std::uint32_t source);

    // The YARA source of a rule item's text, when the pass compiled it.
    std::optional<std::uint32_t> yaraSourceOf(const QByteArray& ruleText) const;
    // Whether the file at `path` matches the rules of YARA source `source`.
    FileContent::Match testYara(const ScannedTree& tree, const QString& path, std::uint32_t source, bool followLink,
                                const CancellationToken* cancel);

    // What YARA made of the files read, once the pass is over: the user's rules' matches (path,
    // rule) by path, the files too large for it, those on which it ran out of time.
    QList<std::pair<QString, QString>> userMatches() const;
    QStringList tooLargeForYara() const;
    QStringList yaraTimedOut() const;
    // The files a search failed on (the signature matcher, or YARA with an error), with what
    // failed.
    QList<std::pair<QString, QString>> failures() const;

    // Reads the files of `paths` not read yet, on helper threads beside the calling one; `forYara`
    // when YARA rules will ask about them.
    void readAhead(const ScannedTree& tree, const QStringList& paths, bool followLink, const CancellationToken* cancel,
                   bool forYara = false);

private:
    using Known = Answer;
    struct Key {
        std::size_t first;
        std::size_t second;
        bool operator==(const Key& other) const { return first == other.first && second == other.second; }
    };
    friend std::size_t qHash(const Key& key, std::size_t seed) noexcept { return key.first ^ seed; }
    static Key keyOf(const QString& path, bool followLink);
    // Reads the file and keeps what it holds; nothing kept when the read was cancelled.
    // A file is read whole and shown to YARA when YARA rules will ask about it (`forYara`), or
    // when the user has rules of their own, which look at every file read; otherwise it is read
    // in blocks for the signatures alone.
    Known read(const ScannedTree& tree, const QString& path, bool followLink, const CancellationToken* cancel,
               bool forYara);
    // The answer for a file, read now when it is not known yet (or YARA has not seen it and is to).
    Known knownOrRead(const ScannedTree& tree, const QString& path, bool followLink, const CancellationToken* cancel,
                      bool forYara);
    // Whether a known answer serves a question.
    bool serves(const Known& known, bool forYara) const;
    // Runs the YARA rules over the file; false when cancelled.
    // `clean` says YARA found nothing and ended well.
    bool searchWithYara(const ScannedTree& tree, int fd, qint64 size, const QString& path, Known& result,
                        const CancellationToken* cancel, bool* clean);

    const SignatureSet set;
    const Yara yara;
    VerdictCache* verdicts = nullptr;
    mutable QMutex mutex;
    QHash<Key, Known> known;
    // The answer lists kept for the pass, by key and whether links were followed.
    QHash<std::pair<QString, bool>, std::shared_ptr<const std::vector<Answer>>> lists;
    QList<std::pair<QString, QString>> userMatched;
    QStringList tooLarge;
    QStringList timedOut;
    QList<std::pair<QString, QString>> failed;
    void addFailure(const QString& path, const QString& problem);
};
