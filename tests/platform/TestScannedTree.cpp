/*
 * Exercises the file layer that scans read through. PathText must turn native byte names into text
 * and back without loss, ScannedTree must keep lookups, searches and removals inside the scanned
 * root, and FileContent must bound its reads and write into special files without replacing them.
 * Most tests build a throwaway tree with MacTree and plant links, deep folders, pipes or mounts
 * with raw POSIX calls. They then check the returned outcome and what is left on disk. The
 * resolution and removal tests run once for each ScannedTree::Resolution, using the data rows that
 * addResolutions adds.
 */
#include "TestScannedTree.h"

#include "base/FileContent.h"
#include "base/PathText.h"
#include "platform/ScannedTree.h"
#include "support/MacTree.h"

#include <QRandomGenerator>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Registering the enum lets it serve as a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(ScannedTree::Resolution)

namespace {

// Makes a symbolic link at `at` pointing to `target`. Both are converted through
// PathText::toNative, so escaped names reach the kernel as their real bytes. A failed QVERIFY2
// here returns from this helper only, but the failure is still recorded, along with the link's
// path.
void link(const QString& target, const QString& at)
{
    QVERIFY2(::symlink(PathText::toNative(target).constData(), PathText::toNative(at).constData()) == 0,
             qPrintable(at));
}

// Both ways of resolving, as data rows.
void addResolutions(const char* name)
{
    // Every test that uses these rows runs twice, so each assertion is checked under both
    // resolution strategies.
    QTest::addRow("%s, kernel", name) << ScannedTree::Resolution::Kernel;
    QTest::addRow("%s, by hand", name) << ScannedTree::Resolution::ByHand;
}

} // namespace

void TestScannedTree::pathTextIsReversible_data()
{
    // Each row pairs raw bytes with the text PathText must produce. The test checks both
    // directions, so every row is a round trip.
    QTest::addColumn<QByteArray>("native");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("Library/LaunchAgents/a b.plist") << u"Library/LaunchAgents/a b.plist"_s;
    QTest::newRow("UTF-8") << QByteArray("\xc3\x84" "dware/\xe2\x82\xac/\xf0\x9f\x98\x80") << u"Ädware/€/😀"_s;
    // Each byte that is not valid UTF-8 becomes its own escape: a backslash, x, and two uppercase
    // hex digits.
    QTest::newRow("invalid bytes") << QByteArray("a\xff\xfe" "b") << u"a\\xFF\\xFEb"_s;
    QTest::newRow("lone continuation") << QByteArray("\x80") << u"\\x80"_s;
    // Overlong forms, encoded surrogates and cut-short sequences are invalid UTF-8 as well, so
    // they are escaped byte by byte instead of being decoded.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << u"\\xC0\\xAF"_s;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << u"\\xED\\xA0\\x80"_s;
    QTest::newRow("cut short") << QByteArray("x\xe2\x82") << u"x\\xE2\\x82"_s;
    // A literal backslash followed by x and two hex digits would read back as an escape. So the
    // backslash itself is written as \x5C; otherwise toNative would collapse the four characters
    // into a single byte.
    QTest::newRow("a backslash that reads as an escape") << QByteArray("\\x41") << u"\\x5Cx41"_s;
    // A backslash that cannot begin an escape, here one followed by b or by x with a single hex
    // digit, is kept as it is.
    QTest::newRow("other backslashes") << QByteArray("a\\b\\x4") << u"a\\b\\x4"_s;
}

void TestScannedTree::pathTextIsReversible()
{
    QFETCH(QByteArray, native);
    QFETCH(QString, text);
    QCOMPARE(PathText::fromNative(native), text);
    QCOMPARE(PathText::toNative(text), native);
}

void TestScannedTree::pathTextRoundTripsAnyBytes()
{
    // The fixed seed makes the 5000 random byte strings the same on every run, so any failure can
    // be reproduced.
    QRandomGenerator random(20261212);
    for (int round = 0; round < 5000; ++round) {
        // Lengths run from 0 to 23, so the empty string is among the cases.
        QByteArray bytes(static_cast<qsizetype>(random.bounded(24)), Qt::Uninitialized);
        for (char& byte : bytes) {
            // Mostly the bytes that make escapes and sequences interesting.
            static const char interesting[] = {'\\', 'x', 'A', 'f', '0', '\xc3', '\x84', '\xe2', '\x82', '\xff', '\n'};
            // One byte in three is fully random. The rest come from the table, which makes
            // escape-like text and partial sequences far more frequent than uniform bytes would.
            byte = random.bounded(3) == 0 ? static_cast<char>(random.bounded(256))
                                          : interesting[random.bounded(int(sizeof interesting))];
        }
        const QString text = PathText::fromNative(bytes);
        QCOMPARE(PathText::toNative(text), bytes);
        // The forText form must also convert back to the original bytes, and it never contains a
        // newline, so a name holding a newline byte still shows on one line.
        QCOMPARE(PathText::toNative(PathText::forText(text)), bytes);
        QVERIFY(!PathText::forText(text).contains(u'\n'));
    }
}

void TestScannedTree::normalisedStaysUnderTheRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // A path without dot segments is returned exactly as written, doubled and trailing slashes
    // included.
    QTest::newRow("as written without dots") << u"R/Library//LaunchDaemons/"_s << u"R/Library//LaunchDaemons/"_s;
    QTest::newRow("dot dot inside") << u"R/Library/../Library/x.plist"_s << u"R/Library/x.plist"_s;
    // Dot-dot segments that would climb above the root stop at the root. Here the four .. segments
    // climb past R, so the result is R followed by etc/passwd.
    QTest::newRow("dot dot above the root") << u"R/Users/ana/../../../../etc/passwd"_s << u"R/etc/passwd"_s;
    QTest::newRow("to the root itself") << u"R/Users/.."_s << u"R"_s;
    // A path that is not under the root gives a null QString.
    QTest::newRow("outside") << u"/elsewhere/x"_s << QString();
}

void TestScannedTree::normalisedStaysUnderTheRoot()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    MacTree tree;
    const ScannedTree scanned(tree.root());
    // The rows write R for the root. The tree's real root is put in its place in both the input
    // and the expected result; a null expected value stays null.
    QCOMPARE(scanned.normalised(QString(path).replace(u"R"_s, tree.root())),
             expected.isNull() ? QString() : QString(expected).replace(u"R"_s, tree.root()));
    // With / as the root, a .. above it is dropped, so /a/../../b becomes /b.
    QCOMPARE(ScannedTree(u"/"_s).normalised(u"/a/../../b"_s), u"/b"_s);
}

void TestScannedTree::resolutionNeverLeavesTheRoot_data()
{
    QTest::addColumn<ScannedTree::Resolution>("resolution");
    addResolutions("confined");
}

void TestScannedTree::resolutionNeverLeavesTheRoot()
{
    QFETCH(ScannedTree::Resolution, resolution);
    // OUTER/secret lies beside the scanned root OUTER/root, and carries the signature.
    MacTree outer;
    // The same MARK signature sits outside the root (secret) and inside it (inside.plist), so a
    // Found result shows which file a lookup reached.
    const QString secret = outer.file(u"secret"_s, "MARK");
    const QString root = outer.dir(u"root"_s);
    outer.file(u"root/Library/inside.plist"_s, "MARK");
    outer.dir(u"root/Users/ana/Downloads"_s);
    // Plants five traps: an absolute link to the outside file, a relative link that climbs past
    // the root, an absolute link that names a path of the scanned system, a link to the outer
    // folder, and a link to itself.
    link(secret, outer.path(u"root/Users/ana/Downloads/absolute"_s));
    link(u"../../../../secret"_s, outer.path(u"root/Users/ana/Downloads/climbing"_s));
    link(u"/Library/inside.plist"_s, outer.path(u"root/Users/ana/Downloads/rerooted"_s));
    link(outer.root(), outer.path(u"root/Users/ana/folder"_s));
    link(u"loop"_s, outer.path(u"root/loop"_s));

    const ScannedTree scanned(root, resolution);
    const auto search = [&](const QString& relative) { return scanned.search(root + relative, "MARK"); };
    using Match = FileContent::Match;
    // Each escape route gives NotFound instead of reaching secret, including a plain .. in the
    // path and a folder link whose target lies outside.
    QCOMPARE(search(u"/../secret"_s), Match::NotFound);
    QCOMPARE(search(u"/Users/ana/Downloads/absolute"_s), Match::NotFound);
    QCOMPARE(search(u"/Users/ana/Downloads/climbing"_s), Match::NotFound);
    QCOMPARE(search(u"/Users/ana/folder/secret"_s), Match::NotFound);
    // An absolute link is the scanned system's own: taken from its root.
    QCOMPARE(search(u"/Users/ana/Downloads/rerooted"_s), Match::Found);
    // status follows the rerooted link to a regular file, while the absolute link to the outside
    // file reports that nothing exists.
    QVERIFY(scanned.status(root + u"/Users/ana/Downloads/rerooted"_s).isRegular);
    QVERIFY(!scanned.status(root + u"/Users/ana/Downloads/absolute"_s).exists);
    // Listing names through a folder link that leaves the root gives nullopt, not an empty list.
    QCOMPARE(scanned.names(root + u"/Users/ana/folder"_s), std::nullopt);
    // A link to itself shows up as ELOOP in the status error field. Neither the outside file by
    // its own path nor anything else outside is visible, while the root itself is a directory.
    QCOMPARE(scanned.status(root + u"/loop"_s).error, ELOOP);
    QVERIFY(!scanned.status(secret).exists);
    QVERIFY(scanned.status(root).isDirectory);
}

void TestScannedTree::pathsLongerThanTheSystemLimit_data()
{
    QTest::addColumn<ScannedTree::Resolution>("resolution");
    addResolutions("deep");
}

void TestScannedTree::pathsLongerThanTheSystemLimit()
{
    QFETCH(ScannedTree::Resolution, resolution);
    MacTree tree;
    // 30 folders of 200 bytes: a path of more than 6000 bytes, made one folder at a time.
    const QByteArray name(200, 'd');
    // Each level is made and opened relative to the descriptor of the level above, so no call ever
    // receives the whole over-long path. The previous descriptor is closed as soon as the next one
    // is open.
    int folder = ::open(QFile::encodeName(tree.root()).constData(), O_DIRECTORY | O_CLOEXEC);
    QString deep = tree.root();
    for (int level = 0; level < 30; ++level) {
        QCOMPARE(::mkdirat(folder, name.constData(), 0700), 0);
        const int next = ::openat(folder, name.constData(), O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        deep += u'/' + QString::fromLatin1(name);
    }
    // The file name starts with a byte that is not UTF-8, so the scanner sees it as \xFF escape
    // text and must convert it back to the real byte.
    const QByteArray fileName("\xff" "mark");
    const int file = ::openat(folder, fileName.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(::write(file, "..MARK..", 8) == 8);
    ::close(file);
    ::close(folder);

    const ScannedTree scanned(tree.root(), resolution);
    // Confirms the premise: the path really is longer than 4096 bytes.
    QVERIFY(PathText::toNative(deep).size() > 4096);
    QCOMPARE(scanned.names(deep), QStringList{u"\\xFFmark"_s});
    QCOMPARE(scanned.search(deep + u"/\\xFFmark"_s, "MARK"), FileContent::Match::Found);

    // Removal reaches as deep: the file by its whole path, then the chain by its top folder.
    QCOMPARE(scanned.remove(deep + u"/\\xFFmark"_s).outcome, ScannedTree::Removal::Removed);
    int removed = 0;
    // Removing the top folder calls the callback once for each removed entry. The file has already
    // gone, so the count of 30 is the top folder plus the 29 below it.
    QCOMPARE(scanned.remove(tree.root() + u'/' + QString::fromLatin1(name), nullptr, [&removed] { ++removed; }).outcome,
             ScannedTree::Removal::Removed);
    QCOMPARE(removed, 30);
}

void TestScannedTree::removalNeverFollowsALink_data()
{
    QTest::addColumn<ScannedTree::Resolution>("resolution");
    addResolutions("removal");
}

void TestScannedTree::removalNeverFollowsALink()
{
    QFETCH(ScannedTree::Resolution, resolution);
    MacTree outside;
    // The outside file and the inside data folder are both link targets, and both must survive
    // every removal below.
    const QString outsideFile = outside.file(u"keep/precious"_s, "x");
    MacTree tree;
    const QString inside = tree.file(u"Users/ana/data/kept"_s, "x");
    tree.file(u"Users/ana/Library/bad/deep/er/payload"_s, "x");
    tree.file(u"Users/ana/Library/bad/.hidden"_s, "x");
    // A link deep inside the folder being removed points outside. Removal must delete the link
    // itself, not what it points to.
    link(outside.path(u"keep"_s), tree.path(u"Users/ana/Library/bad/deep/out"_s));
    link(outside.path(u"keep"_s), tree.path(u"Users/ana/Library/linkout"_s));
    link(tree.path(u"Users/ana/data"_s), tree.path(u"Users/ana/Library/linkin"_s));
    // A link in the middle of a path is never taken on the way to what is removed, even one that
    // stays inside the root: a removal reaches only what a walk of the folders themselves reaches.
    link(u"/Users/ana/Library"_s, tree.path(u"Users/ana/lib"_s));
    // The file exists at its real path; the removal attempted through the lib link further down
    // must leave it there.
    tree.file(u"Users/ana/Library/via-link"_s, "x");
    // An absolute link in the middle meets the root first: the outside folder is out of reach.
    link(outside.path(u""_s), tree.path(u"Users/ana/escape"_s));
    const ScannedTree scanned(tree.root(), resolution);
    using R = ScannedTree::Removal;

    int removed = 0;
    const auto count = [&removed] { ++removed; };
    // The folder goes with everything inside it, its link as a link, and nothing else.
    QCOMPARE(scanned.remove(tree.path(u"Users/ana/Library/bad"_s), nullptr, count).outcome, R::Removed);
    QCOMPARE(removed, 6);
    // A trailing slash on a link still names the link itself. So the link is removed and its
    // target kept, and the same holds for a link to a folder inside the root.
    QCOMPARE(scanned.remove(tree.path(u"Users/ana/Library/linkout/"_s)).outcome, R::Removed);
    QCOMPARE(scanned.remove(tree.path(u"Users/ana/Library/linkin"_s)).outcome, R::Removed);
    QVERIFY(QFileInfo::exists(outsideFile));
    QVERIFY(QFileInfo::exists(inside));
    // A path that passes through a link in the middle gives Changed, and the file stays where it
    // is. This holds for a link inside the root and for one that leads outside.
    QCOMPARE(scanned.remove(tree.path(u"Users/ana/lib/via-link"_s)).outcome, R::Changed);
    QVERIFY(QFileInfo::exists(tree.path(u"Users/ana/Library/via-link"_s)));
    QCOMPARE(scanned.remove(tree.path(u"Users/ana/escape/keep/precious"_s)).outcome, R::Changed);
    QVERIFY(QFileInfo::exists(outsideFile));

    // Gone already, or never there: nothing to do, and it is not called removed.
    QCOMPARE(scanned.remove(tree.path(u"Users/ana/Library/bad"_s)).outcome, R::Vanished);
    QCOMPARE(scanned.remove(tree.path(u"Users/ana/data/kept/below"_s)).outcome, R::Vanished);
    // The root is never removed, by any spelling; a path outside it is not touched.
    for (const QString& root : QStringList{tree.root(), tree.root() + u"/"_s, tree.path(u"Users/.."_s)}) {
        QCOMPARE(scanned.remove(root).outcome, R::Survived);
    }
    QCOMPARE(scanned.remove(outsideFile).outcome, R::Survived);
    QVERIFY(QFileInfo::exists(outsideFile));

    // Stopped before it began: nothing goes.
    CancellationToken stop;
    // A token cancelled beforehand makes the removal return Stopped without touching the file.
    stop.cancel();
    QCOMPARE(scanned.remove(inside, &stop).outcome, R::Stopped);
    QVERIFY(QFileInfo::exists(inside));
}

void TestScannedTree::removalNeverCrossesAMount_data()
{
    QTest::addColumn<bool>("atTheItem");
    // One row puts the bind mount on a folder inside the item, the other on the item itself.
    QTest::newRow("a bind mount inside the item") << false;
    QTest::newRow("a bind mount at the item") << true;
}

void TestScannedTree::removalNeverCrossesAMount()
{
    QFETCH(bool, atTheItem);
    // A bind mount of a folder of the same file system: the device number cannot tell it apart.
    MacTree outside;
    const QString precious = outside.file(u"keep/precious"_s, "x");
    MacTree tree;
    tree.file(u"Applications/Bad.app/Contents/Info.plist"_s, "x");
    const QString point = atTheItem ? tree.dir(u"Applications/Bad.app"_s) : tree.dir(u"Applications/Bad.app/Contents/mnt"_s);
    QProcess mount;
    mount.start(u"mount"_s, {u"--bind"_s, outside.path(u"keep"_s), point});
    // Making a bind mount needs privileges. If the mount fails, or does not finish within 10
    // seconds, the test is skipped rather than failed.
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
        QSKIP("bind mounts cannot be made here (needs root in a mount namespace that allows it)");
    }
    // On every exit from the test, failed checks included, the scope guard lazily unmounts the
    // point, so the mount does not outlive the test.
    const auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {u"-l"_s, point}); });
    const ScannedTree scanned(tree.root());
    const ScannedTree::RemovalResult result = scanned.remove(tree.path(u"Applications/Bad.app"_s));
    QCOMPARE(result.outcome, ScannedTree::Removal::Survived);
    // Removal stops with EXDEV and names the mount point in keptMount, even though the device
    // number gives no sign of the mount. The mounted file is left untouched.
    QCOMPARE(result.error, EXDEV);
    // What was left is named.
    QCOMPARE(result.keptMount, point);
    QVERIFY(QFileInfo::exists(precious));
}

void TestScannedTree::readsOnlyRegularFilesAndBoundsThem()
{
    MacTree tree;
    const QString fifo = tree.path(u"pipe"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString problem;
    // A pipe in a file's place neither blocks nor is read.
    QCOMPARE(FileContent::readAll(fifo, &problem), std::nullopt);
    QVERIFY2(problem.contains(u"not a regular file"_s), qPrintable(problem));
    QCOMPARE(FileContent::readAll(tree.dir(u"folder"_s), &problem), std::nullopt);
    QVERIFY2(problem.contains(u"folder"_s), qPrintable(problem));
    const QString big = tree.file(u"big"_s, QByteArray(2048, 'b'));
    // The third argument is the size limit. A 2048-byte file fails against a limit of 1024 but is
    // read in full at a limit of 2048.
    QCOMPARE(FileContent::readAll(big, &problem, 1024), std::nullopt);
    QVERIFY2(problem.contains(u"larger than"_s), qPrintable(problem));
    QCOMPARE(FileContent::readAll(big, &problem, 2048)->size(), 2048);

    // A stream is read to its end, but never past the limit. (16 KB fit in a pipe's buffer, so
    // the writer is done whether or not all is read.)
    int ends[2];
    // The writer puts four 4096-byte chunks, 16384 bytes in all, into the pipe and then closes its
    // end. readStream fails once the data passes its limit of 10000.
    QCOMPARE(::pipe(ends), 0);
    std::thread writer([&] {
        const QByteArray chunk(4096, 'z');
        // The loop ends at the first write that fails, and the write end is closed in every case.
        for (int i = 0; i < 4 && ::write(ends[1], chunk.constData(), chunk.size()) > 0; ++i) {
        }
        ::close(ends[1]);
    });
    QCOMPARE(FileContent::readStream(ends[0], u"the pipe"_s, &problem, 10000), std::nullopt);
    QVERIFY2(problem.contains(u"larger than"_s), qPrintable(problem));
    // The writer is joined only after the read has ended.
    writer.join();
    ::close(ends[0]);
}

void TestScannedTree::userFilesAreWrittenIntoPipesNeverReplaced()
{
    MacTree tree;
    const QString fifo = tree.path(u"pipe"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Uses lstat, so a regular file or link put in the pipe's place would show. The check passes
    // only while the path is still a fifo.
    const auto isFifo = [&] {
        struct stat status {};
        return ::lstat(QFile::encodeName(fifo).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
    };

    // Nobody reads: refused at once, and the pipe stays a pipe.
    const Result unread = FileContent::writeUserFile(fifo, "data");
    QVERIFY(!unread);
    QVERIFY2(unread.reason().contains(u"nothing reads"_s), qPrintable(unread.reason()));
    QVERIFY(isFifo());

    // With a reader, the bytes go into the pipe.
    QByteArray received;
    // The reader's open blocks until a writer opens the fifo; it then reads until end of file.
    std::thread reader([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY);
        char buffer[64];
        for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, n);
        }
        ::close(fd);
    });
    // Starts as a failure so the loop runs. The reader may not have opened the fifo yet, so the
    // write is retried every 10 ms, up to 200 times.
    Result written = Result::failure(QString());
    for (int attempt = 0; attempt < 200 && !written; ++attempt) {
        written = FileContent::writeUserFile(fifo, "data");
        if (!written) {
            QThread::msleep(10);
        }
    }
    reader.join();
    QVERIFY2(written, qPrintable(written.reason()));
    QCOMPARE(received, QByteArray("data"));
    QVERIFY(isFifo());

    // A folder is refused, while a regular file is overwritten with the new content.
    QVERIFY(!FileContent::writeUserFile(tree.dir(u"folder"_s), "data"));
    const QString plain = tree.file(u"plain"_s, "old");
    QVERIFY(FileContent::writeUserFile(plain, "new"));
    QCOMPARE(*FileContent::readAll(plain), QByteArray("new"));
}
