// The quarantine: keeping and restoring many small items, one large item (throughput and the
// peak memory of the process, which must not grow with the item), and the sealing of one item
// with random keys against keys derived from a password, as an earlier build did.
//   build/bench/bench_quarantine [SMALL-ITEMS] [LARGE-MB]
#include "database/ContainerSealer.h"
#include "platform/ScannedTree.h"
#include "quarantine/QuarantineStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// This is the process's peak resident size in kilobytes on Linux. Being a peak, it never falls, so
// the "after" figure is at least the "before" one.
long peakKilobytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Parent folders are made first, so nested paths under the fake system root can be written
// directly.
bool write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The fixed seed 42 makes every call of a given size return the same bytes. Only size / 4 whole
// 32-bit words are filled.
QByteArray randomContent(qsizetype size)
{
    QByteArray content(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(content.data()), size / 4);
    return content;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int small = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int largeMegabytes = argc > 2 ? std::atoi(argv[2]) : 512;
    QTemporaryDir system;
    QTemporaryDir data;
    // Every path quarantined below lies under this root, the fake system tree.
    const ScannedTree tree(system.path());
    QuarantineLimits limits;
    // 64 shifted by 30 is 68,719,476,736 bytes, far above 1000 items of 4 KB plus the default 512
    // MB item.
    limits.totalBytes = qint64(64) << 30;
    QuarantineStore store(data.path(), limits);

    // Many small items, kept then restored.
    const QByteArray smallContent = randomContent(4096);
    for (int i = 0; i < small; ++i) {
        write(system.path() + u"/Users/ana/Library/LaunchAgents/item%1.plist"_s.arg(i), smallContent);
    }
    QElapsedTimer timer;
    timer.start();
    QList<qint64> ids;
    for (int i = 0; i < small; ++i) {
        // Each item is kept under the same name and scan kind. The first refusal prints its
        // problem and exits 1.
        const QuarantineStore::Kept kept =
            store.quarantine(tree, system.path() + u"/Users/ana/Library/LaunchAgents/item%1.plist"_s.arg(i),
                             u"Adware.Bench"_s, u"quick"_s);
        if (!kept) {
            std::fprintf(stderr, "not kept: %s\n", qPrintable(kept.problem));
            return 1;
        }
        ids.append(kept.id);
    }
    const double keptMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    QString problem;
    for (const qint64 id : std::as_const(ids)) {
        if (!store.restore(id, QString(), &problem)) {
            std::fprintf(stderr, "not restored: %s\n", qPrintable(problem));
            return 1;
        }
    }
    const double restoredMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // Both times are per item: the total milliseconds divided by the item count.
    std::printf("%d items of 4 KB: quarantine %.2f ms an item, restore %.2f ms an item\n", small, keptMs / small,
                restoredMs / small);

    // Sealing one item: random keys against keys derived from a password.
    const auto perSeal = [&](const std::function<void()>& seal) {
        timer.restart();
        for (int i = 0; i < 50; ++i) {
            seal();
        }
        return static_cast<double>(timer.nsecsElapsed()) / 1e6 / 50;
    };
    // The two 32-byte keys are made inside the timed call, so their generation is part of the
    // random-key figure.
    const double withKeys = perSeal([&] {
        (void)ContainerSealer::sealWithKeys(smallContent, randomContent(32), randomContent(32));
    });
    const double withPassword = perSeal([&] { (void)ContainerSealer::seal(smallContent, u"a random password"_s); });
    std::printf("sealing 4 KB: random keys %.3f ms, password-derived keys %.3f ms\n", withKeys, withPassword);

    // One large item: throughput and the process's peak memory before and after.
    const QString large = system.path() + u"/Users/ana/Downloads/large.dmg"_s;
    {
        // One 1 MiB block is written largeMegabytes times, so the default gives a 512 MiB file.
        // The scope closes the file and frees the block before timing.
        const QByteArray block = randomContent(1 << 20);
        QDir().mkpath(QFileInfo(large).path());
        QFile file(large);
        if (!file.open(QIODevice::WriteOnly)) {
            return 1;
        }
        for (int i = 0; i < largeMegabytes; ++i) {
            file.write(block);
        }
    }
    // The peak is read after the file was written, so "before" already includes the 1 MiB block
    // and the small-item phase.
    const long before = peakKilobytes();
    timer.restart();
    const QuarantineStore::Kept kept = store.quarantine(tree, large, u"Adware.Bench"_s, u"quick"_s);
    const double largeKeptMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    // A failed keep or restore prints both problem texts, since only one of them is filled.
    if (!kept || !store.restore(kept.id, QString(), &problem)) {
        std::fprintf(stderr, "the large item failed: %s%s\n", qPrintable(kept.problem), qPrintable(problem));
        return 1;
    }
    const double largeRestoredMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // Throughput is megabytes over seconds: for example, 512 MB kept in 2000 ms prints 256 MB/s.
    std::printf("one item of %d MB: quarantine %.0f MB/s, restore %.0f MB/s; peak memory %ld MB before, %ld MB "
                "after\n",
                largeMegabytes, largeMegabytes / (largeKeptMs / 1000), largeMegabytes / (largeRestoredMs / 1000),
                before / 1024, peakKilobytes() / 1024);
    return 0;
}
