#include "TestVerdictCache.h"

#include "base/FileDescriptor.h"
#include "platform/KernelPaths.h"
#include "scan/VerdictCache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A change made to a file, or to a table.
using Change = std::function<void(const QString& file)>;
Q_DECLARE_METATYPE(Change)

namespace {

void write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
}

// What the cache says of the file at `path` now.
VerdictCache::Answer answerFor(const VerdictCache& verdicts, const QString& path)
{
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const std::optional<FileIdentity> identity = fd.isOpen() ? FileIdentity::of(fd.get()) : std::nullopt;
    return identity ? verdicts.lookup(fd.get(), *identity) : VerdictCache::Answer::Untrusted;
}

// Judges the file at `path` clean and keeps it.
void keepClean(VerdictCache& verdicts, const QString& path)
{
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    QVERIFY(fd.isOpen());
    QCOMPARE(verdicts.lookup(fd.get(), *FileIdentity::of(fd.get())), VerdictCache::Answer::Unknown);
    verdicts.recordClean(*FileIdentity::of(fd.get()));
    const Result saved = verdicts.save();
    QVERIFY2(saved, qPrintable(saved.reason()));
}

// The verdicts kept in `folder`, for `generation`; files just written are looked up too.
std::unique_ptr<VerdictCache> opened(const QString& folder, const QByteArray& generation)
{
    auto verdicts = std::make_unique<VerdictCache>(folder, u"engine"_s, generation);
    verdicts->setRecentChange(std::chrono::nanoseconds(0));
    return verdicts;
}

// Returns once the kernel's clock for file times has moved past the change time of `path`: a
// change made now gets another time.
void waitForNextTick(const QString& path)
{
    struct stat judged {};
    struct stat probe {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &judged), 0);
    const QString probePath = path + u".tick"_s;
    do {
        write(probePath, "tick");
        QCOMPARE(::stat(QFile::encodeName(probePath).constData(), &probe), 0);
    } while (probe.st_ctim.tv_sec == judged.st_ctim.tv_sec && probe.st_ctim.tv_nsec == judged.st_ctim.tv_nsec);
    QFile::remove(probePath);
}

bool tempKeepsChangeTimes(const QString& folder)
{
    const FileDescriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.isOpen() && KernelPaths::keepsChangeTimes(fd.get());
}

// Sets the modification time of `path` to `seconds` since 1970.
void setModified(const QString& path, qint64 seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

void TestVerdictCache::aChangedFileIsNeverTakenForTheOneJudged_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("sameGeneration");
    QTest::addColumn<bool>("stillClean");
    QTest::newRow("unchanged") << Change([](const QString&) {}) << true << true;
    // The same size and modification time: only the change time tells.
    QTest::newRow("written in place, time set back") << Change([](const QString& file) {
        write(file, "EVIL-CONTENT");
        setModified(file, 1000000000);
    }) << true << false;
    QTest::newRow("replaced by a rename") << Change([](const QString& file) {
        const QString other = file + u".new"_s;
        write(other, "SAME-CONTENT");
        setModified(other, 1000000000);
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
    }) << true << false;
    QTest::newRow("written through another hard link") << Change([](const QString& file) {
        const QString other = file + u".link"_s;
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
        write(other, "EVIL-CONTENT");
        setModified(other, 1000000000);
    }) << true << false;
    QTest::newRow("new signatures") << Change([](const QString&) {}) << false << false;
}

void TestVerdictCache::aChangedFileIsNeverTakenForTheOneJudged()
{
    QFETCH(Change, change);
    QFETCH(bool, sameGeneration);
    QFETCH(bool, stillClean);
    QTemporaryDir cache;
    QTemporaryDir files;
    if (!tempKeepsChangeTimes(files.path())) {
        QSKIP("the temporary folder's file system keeps no change times a scan can trust");
    }
    const QString file = files.filePath(u"judged.txt"_s);
    write(file, "SAME-CONTENT");
    setModified(file, 1000000000);
    keepClean(*opened(cache.filePath(u"verdicts"_s), "generation 1"), file);
    // The folder and the table are this account's alone.
    QCOMPARE(QFileInfo(cache.filePath(u"verdicts"_s)).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), QFile::Permissions());
    QCOMPARE(QFileInfo(cache.filePath(u"verdicts/engine.verdicts"_s)).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // Change times are kept to the nanosecond, but two writes in one tick of the kernel's clock
    // share one (a cache that is not looked up that soon: recentChange).
    waitForNextTick(file);
    change(file);
    const auto again = opened(cache.filePath(u"verdicts"_s), sameGeneration ? "generation 1" : "generation 2");
    QCOMPARE(answerFor(*again, file), stillClean ? VerdictCache::Answer::Clean : VerdictCache::Answer::Unknown);
    QCOMPARE(again->hits(), stillClean ? 1 : 0);
    QVERIFY(again->notice().isEmpty());
    // Looked up as soon as it was written, a file is scanned and nothing is kept of it.
    const VerdictCache soon(cache.filePath(u"verdicts"_s), u"engine"_s, "generation 1");
    write(file + u".new"_s, "new");
    QCOMPARE(answerFor(soon, file + u".new"_s), VerdictCache::Answer::Untrusted);
}

void TestVerdictCache::fileSystemsWithoutTrustedChangeTimesKeepNothing()
{
    // procfs keeps no change times a scan could trust: nothing there is looked up or kept.
    const FileDescriptor proc(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!proc.isOpen()) {
        QSKIP("no /proc here");
    }
    QVERIFY(!KernelPaths::keepsChangeTimes(proc.get()));
    QTemporaryDir cache;
    const auto verdicts = opened(cache.path(), "generation");
    QCOMPARE(answerFor(*verdicts, u"/proc/self/status"_s), VerdictCache::Answer::Untrusted);
    // Where the test's own temporary folder is on one that does, its files are looked up.
    QTemporaryDir files;
    write(files.filePath(u"a"_s), "a");
    QCOMPARE(answerFor(*verdicts, files.filePath(u"a"_s)),
             tempKeepsChangeTimes(files.path()) ? VerdictCache::Answer::Unknown : VerdictCache::Answer::Untrusted);
}

void TestVerdictCache::aTableThatIsNoTableIsMadeAnew_data()
{
    QTest::addColumn<Change>("spoil");
    QTest::newRow("garbage") << Change([](const QString& table) { write(table, QByteArray(4096, 'x')); });
    QTest::newRow("cut short") << Change([](const QString& table) {
        QCOMPARE(::truncate(QFile::encodeName(table).constData(), QFileInfo(table).size() - 20), 0);
    });
    QTest::newRow("a pipe") << Change([](const QString& table) {
        QFile::remove(table);
        QCOMPARE(::mkfifo(QFile::encodeName(table).constData(), 0600), 0);
    });
    QTest::newRow("a link") << Change([](const QString& table) {
        QFile::rename(table, table + u".real"_s);
        QVERIFY(QFile::link(table + u".real"_s, table));
    });
    QTest::newRow("written by others") << Change([](const QString& table) {
        QVERIFY(QFile::setPermissions(table, QFile::permissions(table) | QFile::WriteOther));
    });
}

void TestVerdictCache::aTableThatIsNoTableIsMadeAnew()
{
    QFETCH(Change, spoil);
    QTemporaryDir cache;
    QTemporaryDir files;
    if (!tempKeepsChangeTimes(files.path())) {
        QSKIP("the temporary folder's file system keeps no change times a scan can trust");
    }
    const QString file = files.filePath(u"judged.txt"_s);
    write(file, "content");
    keepClean(*opened(cache.path(), "generation"), file);
    const QString table = cache.filePath(u"engine.verdicts"_s);
    spoil(table);
    {
        // Said once, believed never; nothing hangs on a pipe.
        const auto verdicts = opened(cache.path(), "generation");
        QVERIFY2(verdicts->notice().startsWith(u"The kept verdicts (engine) could not be used"_s), qPrintable(verdicts->notice()));
        keepClean(*verdicts, file);
    }
    const QFileInfo made(table);
    QVERIFY(made.isFile() && !made.isSymLink());
    const auto again = opened(cache.path(), "generation");
    QVERIFY(again->notice().isEmpty());
    QCOMPARE(answerFor(*again, file), VerdictCache::Answer::Clean);
}

void TestVerdictCache::twoScansAtOnceKeepBoth()
{
    QTemporaryDir cache;
    QTemporaryDir files;
    if (!tempKeepsChangeTimes(files.path())) {
        QSKIP("the temporary folder's file system keeps no change times a scan can trust");
    }
    QStringList paths;
    for (int i = 0; i < 200; ++i) {
        paths.append(files.filePath(u"file-%1"_s.arg(i)));
        write(paths.last(), QByteArray::number(i));
    }
    // Both open the table before either keeps anything, and save at once: neither loses the other's.
    VerdictCache first(cache.path(), u"engine"_s, "generation");
    VerdictCache second(cache.path(), u"engine"_s, "generation");
    const auto judge = [&paths](VerdictCache* verdicts, int parity) {
        for (int i = parity; i < paths.size(); i += 2) {
            const FileDescriptor fd(::open(QFile::encodeName(paths.at(i)).constData(), O_RDONLY | O_CLOEXEC));
            verdicts->recordClean(*FileIdentity::of(fd.get()));
        }
        return verdicts->save();
    };
    Result firstSaved = Result::success();
    std::thread other([&] { firstSaved = judge(&first, 0); });
    const Result secondSaved = judge(&second, 1);
    other.join();
    QVERIFY2(firstSaved && secondSaved, qPrintable(firstSaved.reason() + secondSaved.reason()));
    const auto after = opened(cache.path(), "generation");
    for (const QString& path : std::as_const(paths)) {
        QCOMPARE(answerFor(*after, path), VerdictCache::Answer::Clean);
    }
    // Nothing of the writing is left beside the table.
    QCOMPARE(QDir(cache.path()).entryList(QDir::Files | QDir::System), (QStringList{u"engine.lock"_s, u"engine.verdicts"_s}));
}
