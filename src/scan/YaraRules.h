#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMutex>
#include <QString>

#include "base/CancellationToken.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// YARA rules, compiled once into one set and run over whole files. Each source (a rule item's
// text, a user's .yar file) is compiled alone first, so one that does not compile is named and
// left out while the others still work (libyara stops taking rules after the first error of a
// compiler); the set then holds every good source in a namespace of its own. Includes are
// refused: a rule never reads another file.
//
// The rules run in worker processes of their own, forked once the set is compiled and handed
// each file by descriptor: libyara keeps its time budget only between steps of its own, and a
// slow regular expression can hold one step for a minute. A worker that is out of time, or whose
// scan is stopped, is killed at once, and the next file gets a new one. Scanning is safe from
// several threads at once (one worker each).
class YaraRules {
public:
    struct Source {
        // What the source is called when it does not compile.
        QString name;
        QByteArray text;
    };
    struct Invalid {
        QString name;
        QString error;
    };

    // The processor time compiling may take: a set of tens of megabytes of rules compiles in
    // seconds.
    static constexpr std::chrono::milliseconds defaultCompileBudget = std::chrono::minutes(2);

    // The set of every source that compiles (nothing when none does); those that do not are
    // added to `invalid` (when given) with libyara's first error. With `cacheFolder`, a set
    // compiled before from the same sources (their names and texts) by the same libyara is loaded
    // from there instead, and a set compiled now is kept there (only the newest one, in a folder
    // only this account may enter). Compiling runs in a process of its own, ended when it has
    // used `budget` of processor time or `cancel` is set: then there is no set, and every source
    // is named in `invalid` with the reason.
    static std::shared_ptr<const YaraRules> compile(const QList<Source>& sources, QList<Invalid>* invalid,
                                                    const QString& cacheFolder = QString(),
                                                    std::chrono::milliseconds budget = defaultCompileBudget,
                                                    const CancellationToken* cancel = nullptr);
    // What names a set: libyara's version, the externals, every source's name and text (hex of
    // a SHA-256).
    static QString keyOf(const QList<Source>& sources);
    ~YaraRules();
    YaraRules(const YaraRules&) = delete;
    YaraRules& operator=(const YaraRules&) = delete;

    struct Match {
        // The index of the source in the list given to compile().
        std::uint32_t source;
        // The YARA rule that matched.
        QString rule;
    };
    struct Result {
        std::vector<Match> matches;
        // The time ran out (what matched until then is kept); the scan failed (`problem` says
        // how); it was stopped.
        bool timedOut = false;
        bool failed = false;
        bool cancelled = false;
        QString problem;
    };
    // The external variables the field's rules commonly use, set for each file: its name, its
    // path, its extension (without the dot), its type ("MACHO", "ELF", "EXE" by its first bytes,
    // else "") and its owner's name. Every set defines them ("" when a scan gives none).
    struct Externals {
        QByteArray filename;
        QByteArray filepath;
        QByteArray extension;
        QByteArray filetype;
        QByteArray owner;
    };
    // The externals of the file `path` (as the rules are to see it), opened as `fd`.
    static Externals externalsOf(int fd, const QString& path);

    // Runs every rule over the first `size` bytes of the regular file `fd` (read from its start,
    // its offset left as it is), as one block, for at most `budget` of processor time (where the
    // system counts it; else of time): a scan still running then is ended. Wall time is bounded
    // too, at ten times the budget, so that a worker that cannot run still ends. `cancel` ends it
    // within a tenth of a second.
    Result scan(int fd, qint64 size, std::chrono::milliseconds budget, const Externals& externals = {},
                const CancellationToken* cancel = nullptr) const;

    // The names of the externals, in the order a worker's request gives them.
    static constexpr const char* externalNames[] = {"filename", "filepath", "extension", "filetype", "owner"};

private:
    struct Library;
    struct Worker;
    // What the compiling process sent, read to its end; nothing (and `failed` called with the
    // reason) when it failed, ran out of time or was stopped.
    static std::optional<QByteArray> compileInProcess(const QList<Source>& sources, std::chrono::milliseconds budget,
                                                      const CancellationToken* cancel,
                                                      const std::function<void(const QString&)>& failed);
    // In a forked process: closes every descriptor of the parent's but `fd` (a lock, a
    // connection, a pipe) and leaves Ctrl-C and a closed peer to the parent.
    static void keepOnlyDescriptor(int fd);
    YaraRules(std::shared_ptr<Library> library, void* rules);
    // An idle worker, or a new one; nothing when none can be made.
    std::unique_ptr<Worker> takeWorker() const;
    void giveBack(std::unique_ptr<Worker> worker) const;

    std::shared_ptr<Library> library;
    // The compiled set (YR_RULES); source N is namespace "sN".
    void* rules;
    mutable QMutex mutex;
    mutable std::vector<std::unique_ptr<Worker>> idle;
};
