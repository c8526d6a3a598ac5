#include "scan/ContentIndex.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <thread>

namespace {

// Below this many files, helper threads cost more than they bring.
constexpr qsizetype readAheadThreshold = 32;

} // namespace

ContentIndex::ContentIndex(const QList<QByteArray>& signatures)
    : set(signatures)
{}

ContentIndex::Key ContentIndex::keyOf(const QString& path, bool followLink)
{
    // Two independent 64-bit hashes of the path stand for it: the table stays small for a
    // large tree, and a collision of both is out of reach.
    return Key{qHash(path, 0x51ed270b27c1f2a5u), qHash(path, followLink ? 0x9e3779b97f4a7c15u : 0x2545f4914f6cdd1du)};
}

ContentIndex::Known ContentIndex::read(const ScannedTree& tree, const QString& path, bool followLink,
                                       const CancellationToken* cancel)
{
    Known result;
    int error = 0;
    const FileDescriptor file = tree.open(path, O_RDONLY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW), &error);
    if (!file.isOpen()) {
        if (FileContent::isRefusal(error)) {
            result.state = Known::State::Unreadable;
        }
    } else {
        SignatureSet::Found found = set.search(file.get(), cancel);
        switch (found.outcome) {
        case SignatureSet::Outcome::Cancelled:
            return result;
        case SignatureSet::Outcome::Unreadable:
            result.state = Known::State::Unreadable;
            break;
        case SignatureSet::Outcome::Read:
            result.state = Known::State::Read;
            result.signatures = std::move(found.signatures);
            break;
        case SignatureSet::Outcome::NotRegular:
            break;
        }
    }
    QMutexLocker lock(&mutex);
    known.insert(keyOf(path, followLink), result);
    return result;
}

FileContent::Match ContentIndex::test(const ScannedTree& tree, const QString& path, const QByteArray& signature,
                                      bool followLink, const CancellationToken* cancel)
{
    const qsizetype index = set.indexOf(signature);
    if (index < 0) {
        return FileContent::Match::NotFound;
    }
    std::optional<Known> answer;
    {
        QMutexLocker lock(&mutex);
        const auto found = known.constFind(keyOf(path, followLink));
        if (found != known.cend()) {
            answer = *found;
        }
    }
    if (!answer) {
        answer = read(tree, path, followLink, cancel);
    }
    switch (answer->state) {
    case Known::State::Unreadable:
        return FileContent::Match::Unreadable;
    case Known::State::Nothing:
        return FileContent::Match::NotFound;
    case Known::State::Read:
        break;
    }
    return std::binary_search(answer->signatures.cbegin(), answer->signatures.cend(), static_cast<std::uint32_t>(index))
               ? FileContent::Match::Found
               : FileContent::Match::NotFound;
}

void ContentIndex::readAhead(const ScannedTree& tree, const QStringList& paths, bool followLink,
                             const CancellationToken* cancel)
{
    const int helpers = std::min(QThread::idealThreadCount(), 4) - 1;
    if (helpers < 1 || paths.size() < readAheadThreshold) {
        return;
    }
    std::atomic<qsizetype> nextIndex{0};
    const auto work = [&] {
        for (qsizetype at = nextIndex++; at < paths.size(); at = nextIndex++) {
            if (cancel && cancel->isCancelled()) {
                return;
            }
            {
                QMutexLocker lock(&mutex);
                if (known.contains(keyOf(paths.at(at), followLink))) {
                    continue;
                }
            }
            read(tree, paths.at(at), followLink, cancel);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(helpers));
    for (int i = 0; i < helpers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
}
