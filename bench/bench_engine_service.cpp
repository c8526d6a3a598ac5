// The engine kept loaded against bare clamscan, with a model of the official signature set: the
// shipped signatures plus SIGNATURES generated body signatures with a wildcard in an .ndb file.
// Prints the engine's load time and memory, then the wall time over FILES small files through the
// engine service (first scan and rescan) and through clamscan with the same signatures and limits.
//
//     build/bench/bench_engine_service [SIGNATURES] [FILES]     (defaults 1500000 and 100)

#include "base/Environment.h"
#include "scan/EngineProcess.h"
#include "scan/EngineService.h"
#include "scan/EngineServiceScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

void writeSignatures(const QString& folder, int count)
{
    QFile shipped(Environment::locateDataFolder(qEnvironmentVariable("QUORVEX_DATA_DIR")) + u"/main.cud"_s);
    shipped.copy(folder + u"/main.cud"_s);
    QFile body(folder + u"/generated.ndb"_s);
    if (!body.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(body.fileName()));
        std::exit(1);
    }
    QRandomGenerator random(7);
    QByteArray lines;
    for (int i = 0; i < count; ++i) {
        const QByteArray left = QByteArray::number(random.generate64(), 16).rightJustified(16, '0');
        const QByteArray right = QByteArray::number(random.generate(), 16).rightJustified(8, '0');
        lines += "Bench.Generated." + QByteArray::number(i) + ":0:*:" + left + "??" + right + '\n';
        // The buffer is flushed once it passes 1 MiB, so memory stays bounded even for millions of
        // lines.
        if (lines.size() > (1 << 20)) {
            body.write(lines);
            lines.clear();
        }
    }
    body.write(lines);
}

// Returns the wall time of work in seconds, from the nanosecond timer divided by 1e9.
double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int signatureCount = argc > 1 ? std::atoi(argv[1]) : 1500000;
    const int fileCount = argc > 2 ? std::atoi(argv[2]) : 100;
    QTemporaryDir work;
    const QString signatures = work.filePath(u"signatures"_s);
    const QString files = work.filePath(u"files"_s);
    QDir().mkpath(signatures);
    QDir().mkpath(files);
    writeSignatures(signatures, signatureCount);
    // Seed 11 makes the same files on each run. bounded(8192) gives 0 to 8191, so the files are
    // 4096 to 12,287 bytes of random bytes.
    QRandomGenerator random(11);
    for (int i = 0; i < fileCount; ++i) {
        QFile file(files + u"/f%1.bin"_s.arg(i));
        file.open(QIODevice::WriteOnly);
        QByteArray content(4096 + int(random.bounded(8192)), '\0');
        for (char& byte : content) {
            byte = char(random.bounded(256));
        }
        file.write(content);
    }

    EngineService service(EngineService::findDaemon(QString()), signatures, work.path());
    // This starts as a failure because the timed lambda assigns it; a start that fails then
    // reports its reason and exits 1.
    Result started = Result::failure(QString());
    const double load = seconds([&] { started = service.start(CancellationToken()); });
    if (!started) {
        std::fprintf(stderr, "the engine did not start: %s\n", qPrintable(started.reason()));
        return 1;
    }
    const EngineServiceStatus status = service.status();
    std::printf("engine service: %lld signatures loaded in %.2f s, %.0f MB resident\n",
                static_cast<long long>(status.signatures), load, double(status.memoryBytes) / (1 << 20));
    const auto scan = [&] {
        // The result callback discards each report, so only the scan's wall time is measured.
        EngineServiceScan(service.socketPath(), files, files, EngineProcess::defaultSizeLimit).run(CancellationToken(), [](const auto&) {});
    };
    const double first = seconds(scan);
    // The second pass over the same files is the rescan figure.
    const double again = seconds(scan);
    (void)service.stop();

    // The service is stopped before this point, so clamscan never runs beside it.
    QProcess clamscan;
    clamscan.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double bare = seconds([&] {
        clamscan.start(QStandardPaths::findExecutable(u"clamscan"_s),
                       EngineProcess::arguments(work.path(), signatures, QString(), files));
        clamscan.waitForFinished(-1);
    });
    // RUSAGE_CHILDREN takes the largest resident size over every waited-for child of this process,
    // not only clamscan. On Linux it is in kilobytes, hence the division by 1024.
    rusage children {};
    ::getrusage(RUSAGE_CHILDREN, &children);
    std::printf("%d files: engine service %.3f s, again %.3f s; clamscan %.3f s (load included), peak %.0f MB\n",
                fileCount, first, again, bare, double(children.ru_maxrss) / 1024);
    // A ratio above 1 means the service finished faster than bare clamscan.
    std::printf("ratios: first %.1fx, rescan %.1fx faster than clamscan\n", bare / first, bare / again);
    return 0;
}
