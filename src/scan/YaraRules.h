#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// YARA rules, compiled once into one set and run over whole files held in memory. Each source (a
// rule item's text, a user's .yar file) is compiled alone first, so one that does not compile is
// named and left out while the others still work (libyara stops taking rules after the first
// error of a compiler); the set then holds every good source in a namespace of its own. Includes
// are refused: a rule never reads another file. Scanning is safe from several threads at once.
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

    // The set of every source that compiles (nothing when none does); those that do not are
    // added to `invalid` (when given) with libyara's first error.
    static std::shared_ptr<const YaraRules> compile(const QList<Source>& sources, QList<Invalid>* invalid);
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
        // The time ran out (what matched until then is kept); or the scan failed.
        bool timedOut = false;
        bool failed = false;
    };
    // Runs every rule over `bytes`, one contiguous block, for at most `timeout` (whole seconds,
    // at least one).
    Result scan(QByteArrayView bytes, std::chrono::seconds timeout) const;

private:
    struct Library;
    YaraRules(std::shared_ptr<Library> library, void* rules);

    std::shared_ptr<Library> library;
    // The compiled set (YR_RULES); source N is namespace "sN".
    void* rules;
};
