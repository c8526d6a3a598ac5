/*
 * Answers which byte signatures and which YARA rule sources a file matches, keeping each answer in
 * a table under one mutex so a file is normally read once per link mode. knownOrRead consults the
 * table and calls read otherwise; read opens the file, asks the verdict cache whether the same
 * file was already found clean, runs the signature search and then YARA, and stores the answer.
 * answersFor serves whole path lists, first letting readAhead fill the table on helper threads.
 * Failures, timeouts, files too large for YARA and matches of user rules are collected on the side
 * and returned without duplicates.
 */
#include "scan/ContentIndex.h"

#include <QThread>

using namespace Qt::StringLiterals;

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Below this many files, helper threads cost more than they bring.
constexpr qsizetype readAheadThreshold = 32;

} // namespace

ContentIndex::ContentIndex(const QList<QByteArray>& signatures)
    : set(signatures)
{}

// Without compiled rules in `yara`, every YARA step below is skipped.
ContentIndex::ContentIndex(const QList<QByteArray>& signatures, Yara yara)
    : set(signatures)
    , yara(std::move(yara))
{}

// The second seed depends on followLink, so the same path read with and without following links
// has two keys and two answers.
ContentIndex::Key ContentIndex::keyOf(const QString& path, bool followLink)
{
    // Two independent 64-bit hashes of the path stand for it: the table stays small for a
    // large tree, and a collision of both is out of reach.
    return Key{qHash(path, 0x51ed270b27c1f2a5u), qHash(path, followLink ? 0x9e3779b97f4a7c15u : 0x2545f4914f6cdd1du)};
}

ContentIndex::Known ContentIndex::read(const ScannedTree& tree, const QString& path, bool followLink,
                                       const CancellationToken* cancel, bool forYara)
{
    // YARA looks at this read when the pass has rules and either the caller asks for YARA or user
    // rules exist, in which case every read runs it.
    const bool yaraLooks = yara.rules && (forYara || yara.userRules);
    Known result;
    int error = 0;
    // O_NONBLOCK keeps a pipe or device from blocking the open; without followLink, O_NOFOLLOW
    // makes a link at the path fail to open instead of being read through.
    const FileDescriptor file = tree.open(path, O_RDONLY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW), &error);
    if (!file.isOpen()) {
        // Only a refusal marks the file unreadable; any other open error keeps the default state,
        // and the answer is stored either way so the path is not opened again.
        if (FileContent::isRefusal(error)) {
            result.state = Known::State::Unreadable;
        }
        QMutexLocker lock(&mutex);
        known.insert(keyOf(path, followLink), result);
        return result;
    }
    struct stat status {};
    const bool regular = ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode);
    // Kept only where every search of the pass looks at it (YARA too, when the pass has rules),
    // and by the name YARA sees it by, which its rules may look at.
    const bool keepable = verdicts && regular && (!yara.rules || (yaraLooks && status.st_size <= yara.sizeLimit));
    // The identity is taken only for a keepable file; without it the lookup answers Untrusted and
    // no clean verdict is recorded below.
    const std::optional<FileIdentity> identity = keepable ? FileIdentity::of(file.get()) : std::nullopt;
    // With YARA rules the path's hash joins the cache key, as the rules see the name; without
    // rules every path to the same file shares one verdict.
    const quint64 context = yara.rules ? quint64(qHash(path, 0x6c62272e07bb0142u)) : 0;
    const VerdictCache::Answer kept =
        identity ? verdicts->lookup(file.get(), *identity, context) : VerdictCache::Answer::Untrusted;
    // A clean verdict stands for no signature and no YARA match: the answer is Read with empty
    // lists, and YARA counts as done whenever it would have looked.
    if (kept == VerdictCache::Answer::Clean) {
        result.state = Known::State::Read;
        result.yaraDone = yaraLooks;
        QMutexLocker lock(&mutex);
        known.insert(keyOf(path, followLink), result);
        return result;
    }
    // A cancelled search returns an empty answer that is not stored, so a later call reads the
    // file again.
    SignatureSet::Found found = set.search(file.get(), cancel);
    switch (found.outcome) {
    case SignatureSet::Outcome::Cancelled:
        return Known();
    case SignatureSet::Outcome::Unreadable:
        result.state = Known::State::Unreadable;
        break;
    case SignatureSet::Outcome::Read:
        result.state = Known::State::Read;
        result.signatures = std::move(found.signatures);
        break;
    case SignatureSet::Outcome::NotRegular:
        // Not a regular file: the default state stays and nothing is matched.
        break;
    case SignatureSet::Outcome::Failed:
        // What it holds is not known: never "no match", and named.
        result.state = Known::State::Failed;
        addFailure(path, u"the signature search failed"_s);
        break;
    }
    bool yaraClean = true;
    // YARA only follows a successful signature read of a regular file.
    if (yaraLooks && regular && result.state == Known::State::Read) {
        result.yaraDone = true;
        // A file over the size limit is listed and not scanned; it was never keepable, so no clean
        // verdict is recorded for it.
        if (status.st_size > yara.sizeLimit) {
            QMutexLocker lock(&mutex);
            tooLarge.append(path);
        } else if (!searchWithYara(tree, file.get(), status.st_size, path, result, cancel, &yaraClean)) {
            // A cancelled YARA scan drops the whole answer, unstored, as a cancelled signature
            // search does.
            return Known();
        }
    } else if (yaraLooks) {
        result.yaraDone = true;
    }
    // Recorded clean only when the cache answered Unknown (so an identity exists), both searches
    // found nothing, and YARA ended with no match of any rule, no timeout and no failure.
    if (kept == VerdictCache::Answer::Unknown && result.state == Known::State::Read && result.signatures.empty() &&
        result.yaraSources.empty() && yaraClean) {
        verdicts->recordClean(*identity, context);
    }
    QMutexLocker lock(&mutex);
    known.insert(keyOf(path, followLink), result);
    return result;
}

bool ContentIndex::searchWithYara(const ScannedTree& tree, int fd, qint64 size, const QString& path, Known& result,
                                  const CancellationToken* cancel, bool* clean)
{
    // YARA sees the file whole, as one block, up to its size at opening.
    // A large file takes longer: its budget grows with its size, up to the limit.
    const std::chrono::seconds budget =
        std::min<std::chrono::seconds>(yara.timeLimit, yara.timeout + yara.perMegabyte * (size >> 20));
    // Paths inside the scanned tree are given to YARA as the scanned system names them.
    const QString shown = tree.contains(path) ? tree.systemPath(path) : path;
    // The budget adds perMegabyte for each whole megabyte (size >> 20 truncates, so 1.9 MB counts
    // as 1): with a 5 s timeout and 1 s per megabyte, a 10 MB file would get 15 s unless timeLimit
    // is lower.
    const YaraRules::Result found = yara.rules->scan(fd, size, budget, YaraRules::externalsOf(fd, shown), cancel);
    if (found.cancelled) {
        return false;
    }
    QList<std::pair<QString, QString>> users;
    for (const YaraRules::Match& match : found.matches) {
        // Sources from firstUserSource on are user rules; their matches are kept as path and rule
        // name rather than in the answer.
        if (match.source >= yara.firstUserSource) {
            users.append({path, match.rule});
        } else {
            result.yaraSources.push_back(match.source);
        }
    }
    // Sorted for the binary search in holds; clean is false on any match, user rules included, or
    // on a timeout or a failure.
    std::sort(result.yaraSources.begin(), result.yaraSources.end());
    *clean = found.matches.empty() && !found.timedOut && !found.failed;
    // The shared lists are only touched under the mutex, since read also runs on helper threads.
    QMutexLocker lock(&mutex);
    userMatched += users;
    // A timeout or failure is listed for the path but leaves the answer's state as it is.
    if (found.timedOut) {
        timedOut.append(path);
    } else if (found.failed) {
        failed.append({path, found.problem});
    }
    return true;
}

void ContentIndex::addFailure(const QString& path, const QString& problem)
{
    QMutexLocker lock(&mutex);
    failed.append({path, problem});
}

QList<std::pair<QString, QString>> ContentIndex::failures() const
{
    QMutexLocker lock(&mutex);
    // Copied, sorted and deduplicated under the lock, as a path read again may fail again with the
    // same problem.
    QList<std::pair<QString, QString>> all = failed;
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

bool ContentIndex::serves(const Known& answer, bool forYara) const
{
    // An answer serves every request except one asking for YARA when it is a successful read whose
    // YARA step has not run; then the file is read again.
    return answer.state != Known::State::Read || answer.yaraDone || !forYara;
}

ContentIndex::Known ContentIndex::knownOrRead(const ScannedTree& tree, const QString& path, bool followLink,
                                              const CancellationToken* cancel, bool forYara)
{
    {
        QMutexLocker lock(&mutex);
        const auto found = known.constFind(keyOf(path, followLink));
        // The lock is released before reading, so other threads can use the table while this file
        // is read.
        if (found != known.cend() && serves(*found, forYara)) {
            return *found;
        }
    }
    return read(tree, path, followLink, cancel, forYara);
}

namespace {

// Whether an answer holds `value` among `found` (ascending); a file not read holds nothing.
FileContent::Match holds(const ContentIndex::Answer& answer, const std::vector<std::uint32_t>& found, std::uint32_t value)
{
    switch (answer.state) {
    case ContentIndex::Answer::State::Unreadable:
        return FileContent::Match::Unreadable;
    case ContentIndex::Answer::State::Nothing:
    case ContentIndex::Answer::State::Failed:
        // A failed search is named by the index, never as unreadable.
        return FileContent::Match::NotFound;
    case ContentIndex::Answer::State::Read:
        break;
    }
    // binary_search relies on `found` being ascending.
    return std::binary_search(found.cbegin(), found.cend(), value) ? FileContent::Match::Found
                                                                   : FileContent::Match::NotFound;
}

} // namespace

FileContent::Match ContentIndex::signatureMatch(const Answer& answer, qsizetype signature)
{
    // A negative signature index names no signature and never matches.
    return signature < 0 ? FileContent::Match::NotFound
                         : holds(answer, answer.signatures, static_cast<std::uint32_t>(signature));
}

FileContent::Match ContentIndex::yaraMatch(const Answer& answer, std::uint32_t source)
{
    return holds(answer, answer.yaraSources, source);
}

FileContent::Match ContentIndex::test(const ScannedTree& tree, const QString& path, qsizetype index,
                                      bool followLink, const CancellationToken* cancel)
{
    if (index < 0) {
        return FileContent::Match::NotFound;
    }
    return signatureMatch(knownOrRead(tree, path, followLink, cancel, false), index);
}

std::shared_ptr<const std::vector<ContentIndex::Answer>>
ContentIndex::answersFor(const QString& key, const ScannedTree& tree, const QStringList& paths, bool followLink,
                         const CancellationToken* cancel, bool forYara)
{
    {
        QMutexLocker lock(&mutex);
        // A kept list is reused only when it has as many answers as there are paths and each still
        // serves this request; otherwise it is rebuilt.
        const auto kept = lists.constFind({key, followLink});
        if (kept != lists.cend() && (*kept)->size() == std::size_t(paths.size()) &&
            std::all_of((*kept)->cbegin(), (*kept)->cend(), [&](const Answer& answer) { return serves(answer, forYara); })) {
            return *kept;
        }
    }
    // readAhead fills the table in parallel; the loop below then mostly finds known answers and
    // reads the rest itself.
    readAhead(tree, paths, followLink, cancel, forYara);
    auto answers = std::make_shared<std::vector<Answer>>();
    answers->reserve(std::size_t(paths.size()));
    for (const QString& path : paths) {
        if (cancel && cancel->isCancelled()) {
            // A cancelled list returns null and is not kept.
            return nullptr;
        }
        answers->push_back(knownOrRead(tree, path, followLink, cancel, forYara));
    }
    QMutexLocker lock(&mutex);
    // Replaces any older list kept under the same key and link mode.
    lists.insert({key, followLink}, answers);
    return answers;
}

std::optional<std::uint32_t> ContentIndex::yaraSourceOf(const QByteArray& ruleText) const
{
    const auto found = yara.itemSources.constFind(ruleText);
    // Nothing when the pass has no rules, even for known rule text.
    return found == yara.itemSources.cend() || !yara.rules ? std::nullopt : std::optional(*found);
}

FileContent::Match ContentIndex::testYara(const ScannedTree& tree, const QString& path, std::uint32_t source,
                                          bool followLink, const CancellationToken* cancel)
{
    return yaraMatch(knownOrRead(tree, path, followLink, cancel, true), source);
}

QList<std::pair<QString, QString>> ContentIndex::userMatches() const
{
    QMutexLocker lock(&mutex);
    QList<std::pair<QString, QString>> matches = userMatched;
    std::sort(matches.begin(), matches.end());
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    return matches;
}

QStringList ContentIndex::tooLargeForYara() const
{
    QMutexLocker lock(&mutex);
    QStringList paths = tooLarge;
    paths.removeDuplicates();
    return paths;
}

QStringList ContentIndex::yaraTimedOut() const
{
    QMutexLocker lock(&mutex);
    QStringList paths = timedOut;
    paths.removeDuplicates();
    return paths;
}

void ContentIndex::readAhead(const ScannedTree& tree, const QStringList& paths, bool followLink,
                             const CancellationToken* cancel, bool forYara)
{
    // Example: eight ideal threads give min(8, 4) − 1 = 3 helpers, four readers in all; a single
    // core gives 0 helpers and no read-ahead.
    const int helpers = std::min(QThread::idealThreadCount(), 4) - 1;
    if (helpers < 1 || paths.size() < readAheadThreshold) {
        return;
    }
    // Only what is not known yet: a list read before costs no thread.
    QStringList unread;
    {
        QMutexLocker lock(&mutex);
        for (const QString& path : paths) {
            const auto found = known.constFind(keyOf(path, followLink));
            if (found == known.cend() || !serves(*found, forYara)) {
                unread.append(path);
            }
        }
    }
    // Checked again after filtering, so a mostly known list starts no threads.
    if (unread.size() < readAheadThreshold) {
        return;
    }
    std::atomic<qsizetype> nextIndex{0};
    const auto work = [&] {
        // Each reader takes the next index from the shared atomic counter, so each unread path
        // goes to one thread only.
        for (qsizetype at = nextIndex++; at < unread.size(); at = nextIndex++) {
            if (cancel && cancel->isCancelled()) {
                return;
            }
            // The result is not used here; read stores it in the table.
            read(tree, unread.at(at), followLink, cancel, forYara);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(helpers));
    for (int i = 0; i < helpers; ++i) {
        threads.emplace_back(work);
    }
    // The calling thread reads too, then joins every helper before returning, so the captured
    // locals outlive all threads.
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
}
