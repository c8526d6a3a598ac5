// Signature search in file contents: the streamed search the scanner uses, against reading the
// file through a memory map. Two shapes: many small files (a quick scan's launch folders) and one
// large file.
//   bench_file_content [FOLDER]
#include "base/FileContent.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Returns false without searching when the open fails, when the path is not a regular file, or
// when it is empty. An empty file never reaches mmap, which rejects a zero length. O_NONBLOCK
// keeps the open of a FIFO from waiting for a writer.
bool containsMapped(const QString& path, QByteArrayView needle)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    bool found = false;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const auto size = static_cast<size_t>(status.st_size);
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
            const char* begin = static_cast<const char*>(data);
            // The searcher is built on each call, so its setup cost is counted in every file's
            // time.
            const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
            found = std::search(begin, begin + size, searcher) != begin + size;
            ::munmap(data, size);
        }
    }
    ::close(fd);
    return found;
}

// Sorts the run times and takes the middle one: index 4 of 9 runs, or index 2 of 5. An even count
// would take the upper middle.
double medianMilliseconds(const std::function<void()>& work, int runs = 9)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Any open failure or short write exits the process, so no timing runs on partial files.
void write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temporary;
    // A given FOLDER keeps its files after the run; without one they go in the temporary folder,
    // which is removed on exit.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir().mkpath(folder);
    const QByteArray needle = "EICAR-STANDARD-ANTIVIRUS-TEST-FILE";

    QStringList small;
    for (int i = 0; i < 2000; ++i) {
        // The sizes cycle through 2000 to 7999 bytes: i = 1 gives 2037 and i = 163 gives 2031.
        // Being all 'p', no small file holds the needle.
        QByteArray content(2000 + (i * 37) % 6000, 'p');
        small.append(folder + QStringLiteral("/small-%1.plist").arg(i));
        write(small.last(), content);
    }
    const QString large = folder + QStringLiteral("/large.bin");
    // The needle sits after 256 MiB of 'x', so each search reads the whole file before it hits.
    QByteArray big(256 * 1024 * 1024, 'x');
    big.append(needle);
    write(large, big);
    // The buffer is freed before any timing, so it does not sit in memory during the runs.
    big.clear();

    // Every search adds to hits, so its result is used. The small files add 0, and the 5 streamed
    // plus 5 mapped large runs each add 1, so the expected total is 10.
    int hits = 0;
    const auto streamedSmall = [&] {
        for (const QString& path : small)
            hits += FileContent::contains(path, needle);
    };
    const auto mappedSmall = [&] {
        for (const QString& path : small)
            hits += containsMapped(path, needle);
    };
    const auto streamedLarge = [&] { hits += FileContent::contains(large, needle); };
    const auto mappedLarge = [&] { hits += containsMapped(large, needle); };

    const double a = medianMilliseconds(streamedSmall);
    const double b = medianMilliseconds(mappedSmall);
    const double c = medianMilliseconds(streamedLarge, 5);
    const double d = medianMilliseconds(mappedLarge, 5);
    // A ratio above 1 means the streamed search was slower than the mapped one.
    std::printf("2000 small files:  streamed %.2f ms, mapped %.2f ms, ratio %.2f\n", a, b, a / b);
    std::printf("one 256 MiB file:  streamed %.2f ms, mapped %.2f ms, ratio %.2f\n", c, d, c / d);
    std::printf("(%d hits)\n", hits);
    return 0;
}
