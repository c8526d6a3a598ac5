#pragma once

#include "base/CancellationToken.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Several byte signatures searched in one pass over a file: every file a scan reads is read once,
// whatever number of rules test it. The signatures are one Hyperscan database in streaming mode,
// so the cost hardly grows with their number and a signature across two read blocks is found;
// each thread keeps its own scratch space. Where Hyperscan cannot run (a processor without the
// instructions it needs), one signature is searched with Boyer-Moore-Horspool and more with an
// Aho-Corasick automaton (a full transition table, so each byte costs one lookup).
class SignatureSet {
public:
    // Fastest: Hyperscan where it runs, else the portable matcher. Portable: Boyer-Moore-Horspool
    // and Aho-Corasick whatever the processor (the tests run both).
    enum class Matcher { Fastest, Portable };

    explicit SignatureSet(const QList<QByteArray>& signatures, Matcher matcher = Matcher::Fastest);

    qsizetype size() const { return signatures.size(); }
    // The index of `signature` in the set, or -1.
    qsizetype indexOf(const QByteArray& signature) const { return indexes.value(signature, -1); }

    // Failed: the matcher itself failed on the file (an error of Hyperscan): what it holds is
    // not known.
    enum class Outcome { Read, Unreadable, NotRegular, Cancelled, Failed };
    struct Found {
        Outcome outcome = Outcome::NotRegular;
        // Indexes of the signatures the file holds, ascending.
        std::vector<std::uint32_t> signatures;
    };

    // Reads the regular file behind `fd` from where it stands, up to its size at opening, in
    // bounded blocks, and says which signatures it holds. Stops early once all are found.
    Found search(int fd, const CancellationToken* cancel = nullptr) const;
    // Tests only: sets made from now on have a matcher that fails on every search, as Hyperscan
    // does with a database of the wrong mode.
    static void setMatcherFaultForTesting(bool on);

private:
    struct Compiled;
    void buildAutomaton();
    Found searchWithHyperscan(int fd, std::size_t size, const CancellationToken* cancel) const;
    // Runs the automaton over `size` bytes from `state`, adding each signature met for the first
    // time to `found`; true once every signature is found.
    bool advance(std::uint32_t& state, const unsigned char* bytes, std::size_t size, std::vector<bool>& seen,
                 std::vector<std::uint32_t>& found) const;

    QList<QByteArray> signatures;
    QHash<QByteArray, qsizetype> indexes;
    std::size_t longest = 0;
    // The Hyperscan database, when there is one.
    std::shared_ptr<const Compiled> compiled;
    // Aho-Corasick: next[state * 256 + byte]; the signatures ending at a state, through its
    // suffix links (an empty list for most states).
    std::vector<std::uint32_t> next;
    std::vector<std::vector<std::uint32_t>> endingAt;
    std::vector<std::uint8_t> isOutput;
};
