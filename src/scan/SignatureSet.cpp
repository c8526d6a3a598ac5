#include "scan/SignatureSet.h"

#include <hs/hs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>

namespace {

constexpr std::size_t blockSize = std::size_t(1) << 20;

ssize_t readSome(int fd, char* into, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

// What one search has found so far; Hyperscan's match callback adds to it.
struct Progress {
    std::vector<bool> seen;
    std::vector<std::uint32_t> found;
};

int onMatch(unsigned int id, unsigned long long /*from*/, unsigned long long /*to*/, unsigned int /*flags*/,
            void* context)
{
    auto* progress = static_cast<Progress*>(context);
    if (!progress->seen[id]) {
        progress->seen[id] = true;
        progress->found.push_back(id);
    }
    // Every signature found: nothing more to learn from this file.
    return progress->found.size() == progress->seen.size() ? 1 : 0;
}

// Sets made while this is on get a database of the wrong mode (tests only).
std::atomic<bool> matcherFault{false};

// Each database compiled gets a number of its own, never used again.
std::atomic<std::uint64_t> lastDatabase{0};

// The scratch space of the calling thread, grown to fit each database it is used with. Fitting it
// costs about as much as searching a small file: it is done once per thread and database.
hs_scratch_t* scratchFor(const hs_database_t* database, std::uint64_t number)
{
    struct Scratch {
        hs_scratch_t* space = nullptr;
        std::uint64_t fitted = 0;
        ~Scratch() { hs_free_scratch(space); }
    };
    thread_local Scratch scratch;
    if (scratch.fitted != number) {
        if (hs_alloc_scratch(database, &scratch.space) != HS_SUCCESS) {
            return nullptr;
        }
        scratch.fitted = number;
    }
    return scratch.space;
}

} // namespace

struct SignatureSet::Compiled {
    hs_database_t* database = nullptr;
    const std::uint64_t number = ++lastDatabase;
    ~Compiled() { hs_free_database(database); }
};

SignatureSet::SignatureSet(const QList<QByteArray>& all, Matcher matcher)
{
    for (const QByteArray& signature : all) {
        if (!signature.isEmpty() && !indexes.contains(signature)) {
            indexes.insert(signature, signatures.size());
            signatures.append(signature);
            longest = std::max(longest, static_cast<std::size_t>(signature.size()));
        }
    }
    if (signatures.isEmpty()) {
        return;
    }
    // Literals, each reported once per file.
    std::vector<const char*> texts;
    std::vector<std::size_t> lengths;
    std::vector<unsigned> flags(static_cast<std::size_t>(signatures.size()), HS_FLAG_SINGLEMATCH);
    std::vector<unsigned> ids;
    for (qsizetype index = 0; index < signatures.size(); ++index) {
        texts.push_back(signatures.at(index).constData());
        lengths.push_back(static_cast<std::size_t>(signatures.at(index).size()));
        ids.push_back(static_cast<unsigned>(index));
    }
    auto made = std::make_shared<Compiled>();
    hs_compile_error_t* error = nullptr;
    if (matcher == Matcher::Fastest && hs_valid_platform() == HS_SUCCESS &&
        hs_compile_lit_multi(texts.data(), flags.data(), ids.data(), lengths.data(), static_cast<unsigned>(texts.size()),
                             matcherFault ? HS_MODE_BLOCK : HS_MODE_STREAM, nullptr, &made->database,
                             &error) == HS_SUCCESS) {
        compiled = std::move(made);
        return;
    }
    hs_free_compile_error(error);
    if (signatures.size() > 1) {
        buildAutomaton();
    }
}

void SignatureSet::buildAutomaton()
{
    // The trie, with -1 for "no edge yet".
    std::vector<std::int64_t> edges(256, -1);
    endingAt.assign(1, {});
    for (qsizetype index = 0; index < signatures.size(); ++index) {
        std::size_t state = 0;
        for (const char c : signatures.at(index)) {
            const auto byte = static_cast<unsigned char>(c);
            if (edges[state * 256 + byte] < 0) {
                edges[state * 256 + byte] = static_cast<std::int64_t>(endingAt.size());
                endingAt.emplace_back();
                edges.resize(endingAt.size() * 256, -1);
            }
            state = static_cast<std::size_t>(edges[state * 256 + byte]);
        }
        endingAt[state].push_back(static_cast<std::uint32_t>(index));
    }
    // Breadth first: each state's failure link is complete before its children need it, and the
    // missing edges become the failure state's edges.
    const std::size_t states = endingAt.size();
    next.assign(states * 256, 0);
    std::vector<std::uint32_t> failure(states, 0);
    std::deque<std::uint32_t> queue;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (edges[byte] > 0) {
            next[byte] = static_cast<std::uint32_t>(edges[byte]);
            queue.push_back(next[byte]);
        }
    }
    while (!queue.empty()) {
        const std::uint32_t state = queue.front();
        queue.pop_front();
        const std::vector<std::uint32_t>& inherited = endingAt[failure[state]];
        endingAt[state].insert(endingAt[state].end(), inherited.begin(), inherited.end());
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::int64_t child = edges[std::size_t(state) * 256 + byte];
            if (child > 0) {
                failure[static_cast<std::size_t>(child)] = next[std::size_t(failure[state]) * 256 + byte];
                next[std::size_t(state) * 256 + byte] = static_cast<std::uint32_t>(child);
                queue.push_back(static_cast<std::uint32_t>(child));
            } else {
                next[std::size_t(state) * 256 + byte] = next[std::size_t(failure[state]) * 256 + byte];
            }
        }
    }
    isOutput.resize(states);
    for (std::size_t state = 0; state < states; ++state) {
        std::sort(endingAt[state].begin(), endingAt[state].end());
        endingAt[state].erase(std::unique(endingAt[state].begin(), endingAt[state].end()), endingAt[state].end());
        isOutput[state] = !endingAt[state].empty();
    }
}

SignatureSet::Found SignatureSet::search(int fd, const CancellationToken* cancel) const
{
    Found found;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return found;
    }
    found.outcome = Outcome::Read;
    if (signatures.isEmpty() || status.st_size <= 0) {
        return found;
    }
    if (compiled) {
        return searchWithHyperscan(fd, static_cast<std::size_t>(status.st_size), cancel);
    }

    // One block buffer per thread, reused for every file: memory stays flat for any file size.
    thread_local std::vector<char> buffer;
    const std::size_t overlap = longest - 1;
    const std::size_t readSize = std::min<std::size_t>(std::max(blockSize, longest), static_cast<std::size_t>(status.st_size));
    if (buffer.size() < overlap + readSize) {
        buffer.resize(overlap + readSize);
    }
    char* const data = buffer.data();

    std::uint32_t state = 0;
    std::vector<bool> seen(static_cast<std::size_t>(signatures.size()));
    std::size_t carried = 0;
    std::size_t total = 0;
    const bool single = signatures.size() == 1;
    std::optional<std::boyer_moore_horspool_searcher<const char*>> searcher;
    if (single) {
        searcher.emplace(signatures.first().cbegin(), signatures.first().cend());
    }
    while (total < static_cast<std::size_t>(status.st_size)) {
        if (cancel && cancel->isCancelled()) {
            found.outcome = Outcome::Cancelled;
            found.signatures.clear();
            return found;
        }
        const ssize_t n = readSome(fd, data + carried, readSize);
        if (n < 0) {
            found.outcome = Outcome::Unreadable;
            found.signatures.clear();
            return found;
        }
        if (n == 0) {
            break;
        }
        total += static_cast<std::size_t>(n);
        if (single) {
            // One signature: a skipping search over the block and what the last one left.
            const std::size_t filled = carried + static_cast<std::size_t>(n);
            if (std::search(data, data + filled, *searcher) != data + filled) {
                found.signatures.push_back(0);
                return found;
            }
            carried = std::min(filled, overlap);
            std::memmove(data, data + filled - carried, carried);
            continue;
        }
        // The automaton keeps its state from block to block: no overlap needed.
        if (advance(state, reinterpret_cast<const unsigned char*>(data), static_cast<std::size_t>(n), seen,
                    found.signatures)) {
            break;
        }
    }
    std::sort(found.signatures.begin(), found.signatures.end());
    return found;
}

SignatureSet::Found SignatureSet::searchWithHyperscan(int fd, std::size_t size, const CancellationToken* cancel) const
{
    Found found;
    found.outcome = Outcome::Failed;
    hs_scratch_t* scratch = scratchFor(compiled->database, compiled->number);
    hs_stream_t* stream = nullptr;
    if (!scratch || hs_open_stream(compiled->database, 0, &stream) != HS_SUCCESS) {
        return found;
    }
    // One block buffer per thread, reused for every file: memory stays flat for any file size.
    // The stream carries what a signature across two blocks needs from one to the next.
    thread_local std::vector<char> buffer;
    const std::size_t readSize = std::min(blockSize, size);
    if (buffer.size() < readSize) {
        buffer.resize(readSize);
    }
    Progress progress{std::vector<bool>(static_cast<std::size_t>(signatures.size())), {}};
    bool complete = false;
    std::size_t total = 0;
    found.outcome = Outcome::Read;
    while (total < size && !complete) {
        if (cancel && cancel->isCancelled()) {
            found.outcome = Outcome::Cancelled;
            break;
        }
        const ssize_t n = readSome(fd, buffer.data(), readSize);
        if (n < 0) {
            found.outcome = Outcome::Unreadable;
            break;
        }
        if (n == 0) {
            break;
        }
        total += static_cast<std::size_t>(n);
        const hs_error_t scanned = hs_scan_stream(stream, buffer.data(), static_cast<unsigned>(n), 0, scratch, onMatch, &progress);
        complete = scanned == HS_SCAN_TERMINATED;
        if (scanned != HS_SUCCESS && !complete) {
            found.outcome = Outcome::Failed;
            break;
        }
    }
    // Closing reports nothing more for literals; with no callback it only frees the stream.
    hs_close_stream(stream, scratch, nullptr, nullptr);
    if (found.outcome == Outcome::Read) {
        found.signatures = std::move(progress.found);
        std::sort(found.signatures.begin(), found.signatures.end());
    }
    return found;
}

void SignatureSet::setMatcherFaultForTesting(bool on)
{
    matcherFault = on;
}

bool SignatureSet::advance(std::uint32_t& state, const unsigned char* byte, std::size_t size, std::vector<bool>& seen,
                           std::vector<std::uint32_t>& found) const
{
    for (const unsigned char* end = byte + size; byte != end; ++byte) {
        state = next[std::size_t(state) * 256 + *byte];
        if (isOutput[state]) {
            for (const std::uint32_t index : endingAt[state]) {
                if (!seen[index]) {
                    seen[index] = true;
                    found.push_back(index);
                }
            }
            if (found.size() == static_cast<std::size_t>(signatures.size())) {
                return true;
            }
        }
    }
    return false;
}
