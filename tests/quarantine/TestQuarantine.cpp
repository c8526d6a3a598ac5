/*
 * Exercises the quarantine store. Items are packed into archives in a quarantine folder, each with
 * a database row, and restored with their bytes, modes, times and links. Other tests cover refusal
 * or keeping when archives, databases, links, mounts or concurrent clean-ups get in the way.
 * Helpers walk a tree without following links to produce a listing that can be compared, set exact
 * times, and gather every byte in the quarantine folder to check that the marker and names never
 * appear there. Further tests cover the scan history and its migration, the allow-list, and the
 * permissions of the data folder. Each test builds its own MacTree trees and temporary data
 * folders.
 */
#include "TestQuarantine.h"

#include "base/FileDescriptor.h"
#include "base/PathText.h"
#include "platform/ScannedTree.h"
#include "appdata/AllowList.h"
#include "appdata/ApplicationDatabase.h"
#include "quarantine/QuarantineStore.h"
#include "appdata/ScanHistory.h"
#include "support/MacTree.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What a test item holds, in words its content never contains.
const QByteArray marker = "PLAINTEXT-MARKER-4711";

// Every entry at and below `path`, never following a link: its kind, mode, time and content.
QStringList listing(const QString& path)
{
    // Each line holds the shown name, the octal mode and the modification time in seconds and
    // nanoseconds, followed by the link target or file content as hex. Two listings match only if
    // kind, permissions, times and bytes all came back.
    QStringList lines;
    const std::function<void(const QByteArray&, const QString&)> walk = [&](const QByteArray& at, const QString& shown) {
        struct stat status {};
        // A missing path gives a single "missing" line, which is how the tests show that an item
        // has gone after quarantine.
        if (::lstat(at.constData(), &status) != 0) {
            lines.append(shown + u" missing"_s);
            return;
        }
        QString line = u"%1 %2 %3.%4"_s.arg(shown).arg(status.st_mode, 0, 8).arg(status.st_mtim.tv_sec).arg(
            status.st_mtim.tv_nsec);
        if (S_ISLNK(status.st_mode)) {
            // readlink does not add a terminator and returns a byte count, so the buffer is cut to
            // that count. The target is shown as hex so that any bytes compare exactly.
            QByteArray target(4096, '\0');
            target.truncate(::readlink(at.constData(), target.data(), static_cast<size_t>(target.size())));
            line += u" -> "_s + QString::fromLatin1(target.toHex());
        } else if (S_ISREG(status.st_mode)) {
            QFile file(QFile::decodeName(at));
            line += file.open(QIODevice::ReadOnly) ? u" "_s + QString::fromLatin1(file.readAll().toHex()) : u" ?"_s;
        }
        lines.append(line);
        if (S_ISDIR(status.st_mode)) {
            // Children are sorted by name, with hidden and system entries included, so the order
            // of lines is the same on every walk.
            const QStringList names = QDir(QFile::decodeName(at)).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& name : names) {
                walk(at + '/' + QFile::encodeName(name), shown + u'/' + name);
            }
        }
    };
    // The starting path is shown as ".", so listings of the same item compare equal wherever it
    // lies.
    walk(QFile::encodeName(path), u"."_s);
    return lines;
}

void setTime(const QString& path, time_t seconds)
{
    // Sets access and modification time to the same seconds, with a nonzero nanosecond part, so a
    // restore that drops nanoseconds shows up in the listing. AT_SYMLINK_NOFOLLOW sets a link's
    // own time, not its target's.
    const timespec times[2] = {{seconds, 123456789}, {seconds, 123456789}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Everything the quarantine folder holds, as one block of bytes.
QByteArray folderBytes(const QString& folder)
{
    QByteArray all;
    // Reads every file in the folder and all its subfolders, hidden ones included, skipping any
    // that cannot be opened. An empty result means no file bytes are there, or the folder does not
    // exist.
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            all += file.readAll();
        }
    }
    return all;
}

// data is declared before store, so the temporary folder exists before the store is built on its
// path. In reverse order of destruction, the store goes before the folder is removed.
struct Store {
    QTemporaryDir data;
    QString folder() const { return data.path() + u"/quarantine"_s; }
    QString databaseFile() const { return data.path() + u"/quorvex.sqlite"_s; }
    QuarantineStore store{data.path()};
};

} // namespace

void TestQuarantine::itemsComeBackAsTheyWere_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file") << u"file"_s;
    QTest::newRow("a file of several blocks") << u"large"_s;
    QTest::newRow("a link") << u"link"_s;
    QTest::newRow("a link to nothing") << u"dangling"_s;
    QTest::newRow("a bundle tree") << u"bundle"_s;
    QTest::newRow("a name that is not UTF-8") << u"bytes"_s;
}

void TestQuarantine::itemsComeBackAsTheyWere()
{
    QFETCH(QString, kind);
    MacTree tree;
    QString item;
    if (kind == u"file"_s) {
        item = tree.file(u"Users/ana/Downloads/setup.pkg"_s, marker);
        QCOMPARE(::chmod(QFile::encodeName(item).constData(), 0751), 0);
    } else if (kind == u"large"_s) {
        // Packed, sealed and restored a block at a time: the pieces must join where they meet.
        QByteArray content;
        // Grows the content past 3 MiB plus 12345 bytes, so it spans several blocks with a partial
        // one at the end. The running numbers make a misplaced or doubled block show up in the
        // comparison.
        for (int i = 0; content.size() < 3 * (1 << 20) + 12345; ++i) {
            content += QByteArray::number(i) + ' ';
        }
        item = tree.file(u"Users/ana/Downloads/large.dmg"_s, content + marker);
    } else if (kind == u"link"_s || kind == u"dangling"_s) {
        tree.file(u"Users/ana/Library/target.plist"_s, marker);
        item = tree.path(u"Users/ana/Library/LaunchAgents/com.bad.plist"_s);
        QDir().mkpath(QFileInfo(item).path());
        // One row links relative to a real target, the other makes an absolute link to nothing.
        // Both must come back as links, unresolved.
        QVERIFY(QFile::link(kind == u"link"_s ? u"../target.plist"_s : u"/nowhere/at/all"_s, item));
    } else if (kind == u"bundle"_s) {
        item = tree.dir(u"Applications/Bad.app"_s);
        tree.file(u"Applications/Bad.app/Contents/Info.plist"_s, "<plist>" + marker + "</plist>");
        // The bundle mixes what must be kept: an executable mode, a Resources folder at 0750, an
        // internal link, an empty folder, and separate times on the program and its folder.
        const QString program = tree.file(u"Applications/Bad.app/Contents/MacOS/Bad"_s, "\xcf\xfa\xed\xfe" + marker);
        QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        tree.dir(u"Applications/Bad.app/Contents/Resources/empty"_s);
        QVERIFY(QFile::link(u"MacOS/Bad"_s, tree.path(u"Applications/Bad.app/Contents/current"_s)));
        QCOMPARE(::chmod(QFile::encodeName(tree.path(u"Applications/Bad.app/Contents/Resources"_s)).constData(), 0750),
                 0);
        // Times are set only after everything inside has been made, because creating an entry
        // changes its folder's time.
        setTime(program, 1000000000);
        setTime(tree.path(u"Applications/Bad.app/Contents/MacOS"_s), 1100000000);
    } else {
        const QString folder = tree.dir(u"Users/ana/Downloads"_s);
        // The \xFF in the text is PathText's escape, so toNative gives a name holding a raw
        // non-UTF-8 byte, created here with plain open.
        item = folder + u"/odd\\xFFname"_s;
        const QByteArray native = PathText::toNative(item);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, marker.constData(), static_cast<size_t>(marker.size())), marker.size());
        ::close(fd);
    }
    // setTime passes its path through QFile::encodeName, so the byte-named item keeps the time it
    // was given at creation.
    if (kind != u"bytes"_s) {
        setTime(item, 1200000000);
    }
    // listing walks with QFile::encodeName. So the byte-named item is given in the form
    // QFile::decodeName makes from its native name, which encodes back to the same bytes.
    const QString shownItem = kind == u"bytes"_s ? QFile::decodeName(PathText::toNative(item)) : item;
    const QStringList before = listing(shownItem);

    Store kept;
    const ScannedTree scanned(tree.root());
    QString problem;
    // The arguments after the item are the threat name and the scan kind.
    const QuarantineStore::Kept stored = kept.store.quarantine(scanned, item, u"Adware.Test"_s, u"quick"_s);
    QVERIFY2(stored, qPrintable(stored.problem));
    QCOMPARE(listing(shownItem), QStringList{u". missing"_s});
    // Neither the content nor the names can be found in what the quarantine keeps.
    QVERIFY(!folderBytes(kept.folder()).contains(marker));
    QVERIFY(!folderBytes(kept.folder()).contains("Info.plist"));
    const std::optional<QList<QuarantineEntry>> entries = kept.store.entries(&problem);
    QVERIFY2(entries && entries->size() == 1, qPrintable(problem));
    // The entry records the item's path as the scanned system sees it, together with the root and
    // the threat.
    QCOMPARE(entries->first().path, scanned.systemPath(item));
    QCOMPARE(entries->first().root, tree.root());
    QCOMPARE(entries->first().threat, u"Adware.Test"_s);
    if (kind == u"file"_s) {
        // For the plain file, the recorded SHA-256 is that of its content, and the recorded mode
        // is the 0751 it was given.
        QCOMPARE(entries->first().sha256.toLatin1(), QCryptographicHash::hash(marker, QCryptographicHash::Sha256).toHex());
        QCOMPARE(entries->first().mode & 07777, 0751u);
    }

    // An empty destination restores to the original place. The listing must then be identical, the
    // entry gone, and the folder empty of archive bytes.
    QVERIFY2(kept.store.restore(stored.id, QString(), &problem), qPrintable(problem));
    QCOMPARE(listing(shownItem), before);
    QVERIFY(kept.store.entries(&problem)->isEmpty());
    QVERIFY(folderBytes(kept.folder()).isEmpty());
    if (kind == u"bytes"_s) {
        // Qt cannot name it to clean the temporary tree up.
        QCOMPARE(::unlink(PathText::toNative(item).constData()), 0);
    }
}

void TestQuarantine::restoreNeverReplacesWhatIsThere()
{
    MacTree tree;
    const QString item = tree.file(u"Users/ana/Downloads/setup.pkg"_s, marker);
    Store kept;
    const ScannedTree scanned(tree.root());
    QString problem;
    const QuarantineStore::Kept stored = kept.store.quarantine(scanned, item, u"Adware.Test"_s, u"quick"_s);
    QVERIFY2(stored, qPrintable(stored.problem));
    // A new file now takes the original path. The restore refuses with "already there", leaving
    // the new content and the entry in place.
    tree.file(u"Users/ana/Downloads/setup.pkg"_s, "new");
    QVERIFY(!kept.store.restore(stored.id, QString(), &problem));
    QVERIFY2(problem.contains(u"already there"_s), qPrintable(problem));
    QFile there(item);
    QVERIFY(there.open(QIODevice::ReadOnly));
    QCOMPARE(there.readAll(), QByteArray("new"));
    QCOMPARE(kept.store.entries(&problem)->size(), 1);

    // A link as the target folder is not followed out of the root.
    MacTree outside;
    QVERIFY(QFile::link(outside.root(), tree.path(u"Users/ana/out"_s)));
    QVERIFY(!kept.store.restore(stored.id, tree.path(u"Users/ana/out"_s), &problem) ||
            !QFileInfo::exists(outside.path(u"setup.pkg"_s)));
    // Whatever the restore returned, nothing appears in the outside folder.
    QVERIFY(!QFileInfo::exists(outside.path(u"setup.pkg"_s)));

    // Stopped: nothing written, the entry kept.
    const CancellationToken stopped;
    // With the token already cancelled, the restore fails saying it stopped: the target folder
    // stays empty and the entry is kept.
    stopped.cancel();
    QVERIFY(!kept.store.restore(stored.id, tree.dir(u"Users/ana/Stopped"_s), &problem, &stopped));
    QVERIFY2(problem.contains(u"stopped"_s), qPrintable(problem));
    QVERIFY(QDir(tree.path(u"Users/ana/Stopped"_s)).isEmpty());
    QCOMPARE(kept.store.entries(&problem)->size(), 1);

    // Into another folder of the system: whole, and the entry goes.
    const QString elsewhere = tree.dir(u"Users/ana/Restored"_s);
    // A second argument names a destination folder. The content comes back whole there, and the
    // entry is removed.
    QVERIFY2(kept.store.restore(stored.id, elsewhere, &problem), qPrintable(problem));
    QFile restored(elsewhere + u"/setup.pkg"_s);
    QVERIFY(restored.open(QIODevice::ReadOnly));
    QCOMPARE(restored.readAll(), marker);
    QVERIFY(kept.store.entries(&problem)->isEmpty());
}

void TestQuarantine::aDamagedArchiveIsSaidAndKept()
{
    MacTree tree;
    const QString item = tree.file(u"Users/ana/Downloads/setup.pkg"_s, marker);
    Store kept;
    QString problem;
    const QuarantineStore::Kept stored = kept.store.quarantine(ScannedTree(tree.root()), item, u"T"_s, u"quick"_s);
    QVERIFY2(stored, qPrintable(stored.problem));
    // One quarantine leaves exactly one archive file.
    const QStringList archives = QDir(kept.folder()).entryList(QDir::Files);
    QCOMPARE(archives.size(), 1);
    QFile archive(kept.folder() + u'/' + archives.first());
    QVERIFY(archive.open(QIODevice::ReadWrite));
    // XOR with a nonzero value always changes the byte, so the middle of the archive is sure to
    // differ.
    archive.seek(archive.size() / 2);
    char byte = 0;
    archive.getChar(&byte);
    archive.seek(archive.size() / 2);
    archive.putChar(static_cast<char>(byte ^ 0x5a));
    archive.close();
    // The damaged archive makes the restore fail with "damaged". Nothing is created at the item
    // path, and the entry is kept.
    QVERIFY(!kept.store.restore(stored.id, QString(), &problem));
    QVERIFY2(problem.contains(u"damaged"_s), qPrintable(problem));
    QVERIFY(!QFileInfo::exists(item));
    QCOMPARE(kept.store.entries(&problem)->size(), 1);
    // Cut short, inside its header or its body: damaged, never an empty item.
    for (const qint64 length : {qint64(10), archive.size() / 2}) {
        QVERIFY(archive.open(QIODevice::ReadWrite));
        QVERIFY(archive.resize(length));
        archive.close();
        QVERIFY(!kept.store.restore(stored.id, QString(), &problem));
        QVERIFY2(problem.contains(u"damaged"_s), qPrintable(problem));
        QVERIFY(!QFileInfo::exists(item));
    }
}

void TestQuarantine::anUnusableDatabaseKeepsTheOriginal()
{
    MacTree tree;
    const QString item = tree.file(u"Users/ana/Downloads/setup.pkg"_s, marker);
    Store kept;
    // Filling the database file with 4096 'x' bytes makes it unusable. The quarantine is refused
    // with a reason that names the database file, the item stays, and nothing lands in the
    // quarantine folder.
    QFile garbage(kept.databaseFile());
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    const QuarantineStore::Kept refused = kept.store.quarantine(ScannedTree(tree.root()), item, u"T"_s, u"quick"_s);
    QVERIFY(!refused);
    QVERIFY2(refused.problem.contains(kept.databaseFile()), qPrintable(refused.problem));
    QVERIFY(QFileInfo::exists(item));
    QVERIFY(folderBytes(kept.folder()).isEmpty());

    // No data folder at all: nothing is kept at the top of the disk or in the working folder.
    for (const QString& data : {QString(), u"/"_s}) {
        QuarantineStore nowhere(data);
        const QuarantineStore::Kept none = nowhere.quarantine(ScannedTree(tree.root()), item, u"T"_s, u"quick"_s);
        QVERIFY(!none);
        QVERIFY2(none.problem.contains(u"no application data folder"_s), qPrintable(none.problem));
    }
    QVERIFY(QFileInfo::exists(item));
    QVERIFY(!QFileInfo::exists(u"/quarantine"_s));
}

void TestQuarantine::aTreePastThePathLimitComesBack()
{
    // Twenty-two folders of 203-byte names: the file inside lies past 4096 bytes of path, which
    // only descriptors reach.
    MacTree tree;
    const QString bundle = tree.dir(u"Applications/Deep.app"_s);
    // Each level is a three-digit number and 200 x's, 203 bytes in all. Twenty-two levels of 204
    // bytes with slashes come to 4488 bytes, past 4096 before the bundle path is even counted.
    const QByteArray name(200, 'x');
    // Walks the chain through descriptors, making each level when asked. It returns the deepest
    // descriptor, or a negative value once any open fails, because the loop stops at a negative
    // descriptor.
    const auto descend = [&](bool create) {
        int folder = ::open(QFile::encodeName(bundle).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < 22 && folder >= 0; ++i) {
            // The numbers 100 to 121 keep every prefix exactly three digits.
            const QByteArray level = QByteArray::number(100 + i) + name;
            if (create) {
                ::mkdirat(folder, level.constData(), 0755);
            }
            const int next = ::openat(folder, level.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            folder = next;
        }
        return folder;
    };
    int deepest = descend(true);
    QVERIFY(deepest >= 0);
    int file = ::openat(deepest, "payload", O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
    QCOMPARE(::write(file, marker.constData(), static_cast<size_t>(marker.size())), marker.size());
    ::close(file);
    ::close(deepest);

    Store kept;
    // The whole bundle is quarantined and restored to its place, and the deep file is then read
    // back through descriptors.
    const QuarantineStore::Kept stored = kept.store.quarantine(ScannedTree(tree.root()), bundle, u"T"_s, u"quick"_s);
    QVERIFY2(stored, qPrintable(stored.problem));
    QVERIFY(!QFileInfo::exists(bundle));
    QString problem;
    QVERIFY2(kept.store.restore(stored.id, QString(), &problem), qPrintable(problem));
    deepest = descend(false);
    QVERIFY(deepest >= 0);
    file = ::openat(deepest, "payload", O_RDONLY | O_CLOEXEC);
    QByteArray content(64, '\0');
    // read returns the number of bytes read, and the buffer is cut to that length.
    content.truncate(::read(file, content.data(), static_cast<size_t>(content.size())));
    ::close(file);
    ::close(deepest);
    QCOMPARE(content, marker);
    // Qt cannot name it to clean the temporary tree up.
    QVERIFY(ScannedTree(tree.root()).remove(bundle).outcome == ScannedTree::Removal::Removed);
}

void TestQuarantine::anItemHoldingAMountIsNotTaken()
{
    // Removal would leave what is mounted inside, so the item could never come back whole.
    MacTree outside;
    const QString precious = outside.file(u"keep/precious"_s, marker);
    MacTree tree;
    tree.file(u"Applications/Bad.app/Contents/Info.plist"_s, "x");
    const QString point = tree.dir(u"Applications/Bad.app/Contents/mnt"_s);
    QProcess mount;
    // Mounting, skipping and the scope-guarded unmount work as in the scanned-tree mount test.
    mount.start(u"mount"_s, {u"--bind"_s, outside.path(u"keep"_s), point});
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
        QSKIP("bind mounts cannot be made here (needs root in a mount namespace that allows it)");
    }
    const auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {u"-l"_s, point}); });
    Store kept;
    const QuarantineStore::Kept refused =
        kept.store.quarantine(ScannedTree(tree.root()), tree.path(u"Applications/Bad.app"_s), u"T"_s, u"quick"_s);
    // The quarantine is refused at the NotKept step with a reason. The bundle's file and the
    // mounted file stay, and nothing is written to the quarantine folder.
    QCOMPARE(refused.step, QuarantineStore::Kept::Step::NotKept);
    QVERIFY2(refused.problem.contains(u"holds a mounted file system"_s), qPrintable(refused.problem));
    QVERIFY(QFileInfo::exists(tree.path(u"Applications/Bad.app/Contents/Info.plist"_s)));
    QVERIFY(QFileInfo::exists(precious));
    QVERIFY(folderBytes(kept.folder()).isEmpty());
}

void TestQuarantine::aNewerSchemaIsRefused()
{
    QTemporaryDir data;
    const QString file = data.path() + u"/quorvex.sqlite"_s;
    QString problem;
    {
        const std::unique_ptr<ApplicationDatabase> database = ApplicationDatabase::open(file, &problem);
        QVERIFY2(database, qPrintable(problem));
        QSqlQuery query(database->connection());
        // Sets user_version to 99 on a fresh database. The inner scope closes it before the
        // reopen, which must refuse with "newer version".
        QVERIFY(query.exec(u"PRAGMA user_version=99"_s));
    }
    QVERIFY(!ApplicationDatabase::open(file, &problem));
    QVERIFY2(problem.contains(u"newer version"_s), qPrintable(problem));
}

void TestQuarantine::anInterruptedQuarantineLosesNothing()
{
    MacTree tree;
    const QString first = tree.file(u"Users/ana/Downloads/one.pkg"_s, marker);
    const QString second = tree.file(u"Users/ana/Downloads/two.pkg"_s, marker);
    Store kept;
    QString problem;
    const QuarantineStore::Kept one = kept.store.quarantine(ScannedTree(tree.root()), first, u"T"_s, u"quick"_s);
    // The folder's listing after the first quarantine lets the second item's archive be singled
    // out below.
    const QStringList firstArchive = QDir(kept.folder()).entryList(QDir::Files);
    const QuarantineStore::Kept two = kept.store.quarantine(ScannedTree(tree.root()), second, u"T"_s, u"quick"_s);
    QVERIFY2(one && two, qPrintable(one.problem + two.problem));
    QStringList secondArchive = QDir(kept.folder()).entryList(QDir::Files);
    secondArchive.removeAll(firstArchive.value(0));
    QCOMPARE(secondArchive.size(), 1);
    // Stopped after the archive was written, before its row: an archive no entry names, and a
    // half-written one.
    QFile stray(kept.folder() + u"/0123456789abcdef0123456789abcdef.qvq"_s);
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.write("sealed bytes");
    stray.close();
    QFile partial(kept.folder() + u"/fedcba9876543210fedcba9876543210.qvq.partial"_s);
    QVERIFY(partial.open(QIODevice::WriteOnly));
    partial.close();
    // An entry whose archive is gone (removed by hand, or a deletion stopped half-way).
    QVERIFY(QFile::remove(kept.folder() + u'/' + secondArchive.first()));

    QuarantineStore reopened(kept.data.path());
    const std::optional<QStringList> said = reopened.reconcile(&problem);
    QVERIFY2(said, qPrintable(problem));
    // reconcile reports three problems: the stray, the partial, and the orphaned entry, which
    // names two.pkg. Afterwards only the first entry remains, and the folder holds only its
    // archive.
    QCOMPARE(said->size(), 3);
    QVERIFY2(said->filter(u"two.pkg"_s).size() == 1, qPrintable(said->join(u'\n')));
    const std::optional<QList<QuarantineEntry>> left = reopened.entries(&problem);
    QCOMPARE(left->size(), 1);
    QCOMPARE(left->first().id, one.id);
    QCOMPARE(QDir(kept.folder()).entryList(QDir::Files), firstArchive);
    // What was kept is still whole.
    QVERIFY2(reopened.restore(one.id, QString(), &problem), qPrintable(problem));
    QVERIFY(QFileInfo::exists(first));
}

void TestQuarantine::theHistoryKeepsScansAndWhatIsNew()
{
    QTemporaryDir data;
    ScanHistory history(data.path());
    QString problem;
    // Builds a scan of the /mnt/mac root that started five seconds ago; its exit status is 1
    // whenever something was found.
    const auto scanOf = [](const QString& kind, bool complete, const QList<HistoryDetection>& found) {
        HistoryScan scan;
        scan.kind = kind;
        scan.target = u"/"_s;
        scan.root = u"/mnt/mac"_s;
        scan.started = QDateTime::currentDateTimeUtc().addSecs(-5);
        scan.ended = QDateTime::currentDateTimeUtc();
        scan.ran = u"rules"_s;
        scan.complete = complete;
        scan.result = u"done"_s;
        scan.exitStatus = found.isEmpty() ? 0 : 1;
        scan.detections = found;
        return scan;
    };
    // No complete scan of that kind before: nothing to compare with.
    QCOMPARE(history.previousDetections(u"quick"_s, u"/mnt/mac"_s, &problem), std::nullopt);
    QVERIFY(problem.isEmpty());
    HistoryScan first = scanOf(u"quick"_s, true, {{u"/mnt/mac/a"_s, u"A"_s, u"quarantined"_s, false, {}, {}}});
    QVERIFY2(history.record(first, &problem), qPrintable(problem));
    // record assigns the new scan a positive id.
    QVERIFY(first.id > 0);
    // A stopped scan and a scan of another kind are never what later ones are compared with.
    HistoryScan stopped = scanOf(u"quick"_s, false, {{u"/mnt/mac/b"_s, u"B"_s, u"still there"_s, false, {}, {}}});
    HistoryScan full = scanOf(u"full"_s, true, {});
    QVERIFY(history.record(stopped, &problem) && history.record(full, &problem));
    // Only the complete quick scan of the same root counts, keyed by detectionKey of path and
    // threat; another root gives nullopt.
    const std::optional<QSet<QString>> before = history.previousDetections(u"quick"_s, u"/mnt/mac"_s, &problem);
    QCOMPARE(before, QSet<QString>{ScanHistory::detectionKey(u"/mnt/mac/a"_s, u"A"_s)});
    QCOMPARE(history.previousDetections(u"quick"_s, u"/other"_s, &problem), std::nullopt);

    // Newest first, with counts; one scan with its detections and their states.
    const std::optional<QList<HistoryScan>> listed = history.scans(2, &problem);
    QVERIFY(listed);
    QCOMPARE(listed->size(), 2);
    QCOMPARE(listed->at(0).id, full.id);
    QCOMPARE(listed->at(1).detectionCount, 1);
    QVERIFY(!listed->at(1).complete);
    // setState changes one detection's state, found by scan id and path, and scan returns the
    // change.
    QVERIFY(history.setState(first.id, u"/mnt/mac/a"_s, u"deleted"_s, &problem));
    const std::optional<HistoryScan> shown = history.scan(first.id, &problem);
    QVERIFY(shown);
    QCOMPARE(shown->detections.size(), 1);
    QCOMPARE(shown->detections.first().state, u"deleted"_s);
    // Start times are compared in whole seconds.
    QCOMPARE(shown->started.toSecsSinceEpoch(), first.started.toSecsSinceEpoch());
    // An unknown id gives nullopt, with a problem that names the id.
    QVERIFY(!history.scan(9999, &problem));
    QVERIFY(problem.contains(u"9999"_s));

    // Older than a year: gone with its detections at the next record.
    HistoryScan old = scanOf(u"quick"_s, true, {{u"/mnt/mac/c"_s, u"C"_s, u"still there"_s, false, {}, {}}});
    // A scan 400 days old goes during its own record, so it cannot be read back, and three scans
    // remain.
    old.started = QDateTime::currentDateTimeUtc().addDays(-400);
    QVERIFY(history.record(old, &problem));
    QVERIFY(!history.scan(old.id, &problem));
    QCOMPARE(history.scans(0, &problem)->size(), 3);

    // A file that is no database: the record fails with a reason, nothing else.
    QTemporaryDir broken;
    // fileIn gives the database path inside a folder. Filling that file with junk makes record
    // fail with a non-empty reason.
    QFile junk(ApplicationDatabase::fileIn(broken.path()));
    QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write(QByteArray(4096, 'x')) == 4096);
    junk.close();
    HistoryScan lost = scanOf(u"quick"_s, true, {});
    QVERIFY(!ScanHistory(broken.path()).record(lost, &problem));
    QVERIFY(!problem.isEmpty());

    // A history an earlier version wrote (schema 3, detections without their items) is brought
    // forward with every scan kept; from then on what a scan left remains.
    QTemporaryDir earlier;
    // Records one scan, then uses a separate connection named schema3 to rewrite the database down
    // to schema 3: it drops the remaining table and two detection columns and sets user_version to
    // 3.
    QVERIFY(ScanHistory(earlier.path()).record(first, &problem));
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"schema3"_s);
        old.setDatabaseName(ApplicationDatabase::fileIn(earlier.path()));
        QVERIFY(old.open());
        QSqlQuery down(old);
        for (const QString& statement :
             {u"DROP TABLE remaining"_s, u"ALTER TABLE scan_detections DROP COLUMN item"_s,
              u"ALTER TABLE scan_detections DROP COLUMN identity"_s, u"PRAGMA user_version=3"_s}) {
            QVERIFY2(down.exec(statement), qPrintable(statement));
        }
        old.close();
    }
    // The connection is removed only after the QSqlDatabase holding it has gone out of scope, as
    // Qt requires for removeDatabase.
    QSqlDatabase::removeDatabase(u"schema3"_s);
    // Opening the old file brings it forward. The scan survives, and its detection has an empty
    // item.
    ScanHistory migrated(earlier.path());
    const std::optional<HistoryScan> kept = migrated.scan(first.id, &problem);
    QVERIFY2(kept, qPrintable(problem));
    QCOMPARE(kept->detections.first().path, u"/mnt/mac/a"_s);
    QVERIFY(kept->detections.first().item.isEmpty());
    // Of the two detections, only the one still there appears among the remaining threats, with
    // its item, its identity and the scan's id.
    HistoryScan later = scanOf(u"full"_s, true, {{u"/mnt/mac/b"_s, u"B"_s, u"still there"_s, false, u"/mnt/mac/b"_s, "1:2:3:4:5:6"},
                                                  {u"/mnt/mac/c"_s, u"C"_s, u"deleted"_s, false, u"/mnt/mac/c"_s, {}}});
    QVERIFY2(migrated.record(later, &problem), qPrintable(problem));
    const std::optional<QList<RemainingThreat>> left = migrated.remaining(u"/mnt/mac"_s, &problem);
    QVERIFY(left);
    QCOMPARE(left->size(), 1);
    QCOMPARE(left->first().item, u"/mnt/mac/b"_s);
    QCOMPARE(left->first().identity, QByteArray("1:2:3:4:5:6"));
    QCOMPARE(left->first().scan, later.id);
}

void TestQuarantine::restoreNeverFollowsALinkOnTheWay()
{
    // The folder the item came from is swapped for a link (to a folder root writes, say): the
    // restore goes nowhere through it, neither for a folder on the way nor for one it makes.
    MacTree tree;
    MacTree elsewhere;
    const QString item = tree.file(u"Users/ana/Downloads/x/evil.sh"_s, marker);
    Store kept;
    QString problem;
    const QuarantineStore::Kept stored = kept.store.quarantine(ScannedTree(tree.root()), item, u"T"_s, u"quick"_s);
    QVERIFY2(stored, qPrintable(stored.problem));
    // The item's own folder, and then its parent, are each renamed away and replaced by a link to
    // an outside folder. The restore must refuse, suggest Restore to, and write nothing there;
    // then the real folder is put back.
    for (const QString& swapped : {u"Users/ana/Downloads/x"_s, u"Users/ana/Downloads"_s}) {
        QVERIFY(QDir().rename(tree.path(swapped), tree.path(swapped + u".moved"_s)));
        QVERIFY(QFile::link(elsewhere.dir(u"cron.d"_s), tree.path(swapped)));
        QVERIFY(!kept.store.restore(stored.id, QString(), &problem));
        QVERIFY2(problem.contains(u"a link on the way"_s) && problem.contains(u"Restore to"_s), qPrintable(problem));
        QCOMPARE(QDir(elsewhere.path(u"cron.d"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(QFile::remove(tree.path(swapped)));
        QVERIFY(QDir().rename(tree.path(swapped + u".moved"_s), tree.path(swapped)));
    }
    QCOMPARE(kept.store.entries(&problem)->size(), 1);
    // A folder that is gone is made again, and the item comes back into it.
    QVERIFY(QDir(tree.path(u"Users/ana/Downloads"_s)).removeRecursively());
    QVERIFY2(kept.store.restore(stored.id, QString(), &problem), qPrintable(problem));
    QVERIFY(QFileInfo(item).isFile());
}

void TestQuarantine::restoreGivesTheItemBackToItsOwner()
{
    // An archive that records another account's setuid and setgid program: root gives it back to
    // that account; anyone else gets a copy of their own without those bits, and is told.
    QByteArray bytes;
    {
        // Builds in memory a pax archive holding one regular file with mode 06755 and another
        // account's uid and gid.
        archive* writer = archive_write_new();
        archive_write_set_format_pax(writer);
        size_t used = 0;
        // used receives the number of bytes written, and the buffer is cut to it afterwards.
        QByteArray buffer(64 * 1024, '\0');
        QCOMPARE(archive_write_open_memory(writer, buffer.data(), size_t(buffer.size()), &used), ARCHIVE_OK);
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, "item");
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 06755);
        archive_entry_set_uid(entry, 65534);
        archive_entry_set_gid(entry, 65534);
        archive_entry_set_size(entry, marker.size());
        QCOMPARE(archive_write_header(writer, entry), ARCHIVE_OK);
        QCOMPARE(archive_write_data(writer, marker.constData(), size_t(marker.size())), la_ssize_t(marker.size()));
        archive_entry_free(entry);
        archive_write_close(writer);
        archive_write_free(writer);
        bytes = buffer.left(qsizetype(used));
    }
    QTemporaryDir folder;
    // The temporary folder is opened with O_PATH as the parent into which unpack creates tool.
    const FileDescriptor parent(::open(QFile::encodeName(folder.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    bool given = false;
    QString problem;
    int stripped = -1;
    // std::exchange returns false only on the first call, so the reader gives the archive bytes
    // once and an empty array on every later call.
    QVERIFY2(ItemArchive::unpack([&]() -> std::optional<QByteArray> { return std::exchange(given, true) ? QByteArray() : bytes; },
                                 parent.get(), "tool", &problem, &stripped),
             qPrintable(problem));
    struct stat status {};
    QCOMPARE(::lstat(QFile::encodeName(folder.path() + u"/tool"_s).constData(), &status), 0);
    // As root, the owner and all mode bits are kept and stripped is 0. Otherwise the file belongs
    // to the caller, the setuid and setgid bits are cleared to give 0755, and stripped is 1.
    if (::geteuid() == 0) {
        QCOMPARE(status.st_uid, uid_t(65534));
        QCOMPARE(status.st_mode & 07777, mode_t(06755));
        QCOMPARE(stripped, 0);
    } else {
        QCOMPARE(status.st_uid, ::geteuid());
        QCOMPARE(status.st_mode & 07777, mode_t(0755));
        QCOMPARE(stripped, 1);
    }

    // The rest needs root, since the item is handed to another account with chown.
    if (::geteuid() != 0) {
        return;
    }
    // Another account's setuid program, quarantined and restored by root, is that account's
    // setuid program again, never root's.
    MacTree tree;
    const QString item = tree.file(u"Users/bob/bin/tool"_s, marker);
    QCOMPARE(::chown(QFile::encodeName(item).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(item).constData(), 04755), 0);
    Store kept;
    QString notice;
    const QuarantineStore::Kept stored = kept.store.quarantine(ScannedTree(tree.root()), item, u"T"_s, u"quick"_s);
    QVERIFY2(stored, qPrintable(stored.problem));
    // Restoring with a notice pointer: owner, group and setuid mode come back, and the notice
    // stays empty.
    QVERIFY2(kept.store.restore(stored.id, QString(), &problem, nullptr, &notice), qPrintable(problem));
    QCOMPARE(::lstat(QFile::encodeName(item).constData(), &status), 0);
    QCOMPARE(status.st_uid, uid_t(65534));
    QCOMPARE(status.st_gid, gid_t(65534));
    QCOMPARE(status.st_mode & 07777, mode_t(04755));
    QVERIFY(notice.isEmpty());
}

void TestQuarantine::theCleanUpNeverTakesWhatAQuarantineWrites()
{
    // Other programs clean the store up (any quarantine command does) while 200 items go in: an
    // item said to be kept is kept, whole.
    constexpr int items = 200;
    MacTree tree;
    QStringList originals;
    for (int i = 0; i < items; ++i) {
        originals.append(tree.file(u"Users/ana/Downloads/f%1"_s.arg(i), marker + QByteArray::number(i)));
    }
    Store kept;
    QString problem;
    QVERIFY2(kept.store.entries(&problem), qPrintable(problem));
    // done stops the cleaner thread, and cleanUps shows that it ran at least once.
    std::atomic<bool> done{false};
    std::atomic<int> cleanUps{0};
    std::thread cleaner([&] {
        // The cleaner uses its own QuarantineStore on the same data folder, as another program
        // would.
        QuarantineStore other(kept.data.path());
        while (!done) {
            QString ignored;
            (void)other.cleanUp(&ignored);
            ++cleanUps;
        }
    });
    QList<qint64> ids;
    for (const QString& original : std::as_const(originals)) {
        const QuarantineStore::Kept one = kept.store.quarantine(ScannedTree(tree.root()), original, u"T"_s, u"quick"_s);
        if (one) {
            ids.append(one.id);
        }
    }
    done = true;
    cleaner.join();
    QVERIFY(cleanUps > 0);
    // Every one of the 200 quarantines must succeed. Reconcile then finds nothing to report, and
    // each item restores.
    QCOMPARE(ids.size(), items);
    QuarantineStore reopened(kept.data.path());
    const std::optional<QStringList> said = reopened.reconcile(&problem);
    QVERIFY2(said && said->isEmpty(), qPrintable(said ? said->join(u'\n') : problem));
    QCOMPARE(reopened.entries(&problem)->size(), items);
    for (const qint64 id : std::as_const(ids)) {
        QVERIFY2(reopened.restore(id, QString(), &problem), qPrintable(problem));
    }
    for (const QString& original : std::as_const(originals)) {
        QVERIFY(QFileInfo(original).isFile());
    }
}

void TestQuarantine::theQuarantineFolderIsNeverALink()
{
    // A link where the quarantine folder belongs: nothing in its target is taken for a leftover
    // and deleted, nothing is written there, and the store says why it cannot be used.
    MacTree elsewhere;
    const QString precious = elsewhere.file(u"precious/0123456789abcdef0123456789abcdef.qvq"_s, "mine");
    const QString other = elsewhere.file(u"precious/notes.txt"_s, "mine");
    MacTree tree;
    const QString item = tree.file(u"Users/ana/Downloads/setup.pkg"_s, marker);
    Store kept;
    // The quarantine folder's path is made a link to an outside folder, which holds a file named
    // like an archive and another file.
    QVERIFY(QFile::link(elsewhere.path(u"precious"_s), kept.folder()));
    QString problem;
    // cleanUp fails, saying the folder is a link; the quarantine is refused; and exactly the two
    // outside files remain.
    QVERIFY(!kept.store.cleanUp(&problem));
    QVERIFY2(problem.contains(u"is a link"_s), qPrintable(problem));
    const QuarantineStore::Kept stored = kept.store.quarantine(ScannedTree(tree.root()), item, u"T"_s, u"quick"_s);
    QVERIFY(!stored);
    QVERIFY(QFileInfo::exists(item));
    QVERIFY(QFileInfo::exists(precious));
    QVERIFY(QFileInfo::exists(other));
    QCOMPARE(QDir(elsewhere.path(u"precious"_s)).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // In its own folder, only names of its own shape are ever cleaned up.
    Store own;
    // In a real quarantine folder, a file whose name is not of the store's shape survives cleanUp.
    const QString mine = own.folder() + u"/notes.txt"_s;
    QVERIFY(QDir().mkpath(own.folder()));
    QFile note(mine);
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();
    QVERIFY2(own.store.cleanUp(&problem), qPrintable(problem));
    QVERIFY(QFileInfo::exists(mine));
}

void TestQuarantine::archiveNamesNeverReachOutsideTheFolder()
{
    // A changed database names a file outside the quarantine folder as an archive: deleting the
    // entry, purging it and the clean-up never touch that file.
    MacTree tree;
    MacTree elsewhere;
    const QString victim = elsewhere.file(u"victim"_s, "mine");
    Store kept;
    QString problem;
    QList<qint64> ids;
    for (const QString& name : {u"one"_s, u"two"_s, u"three"_s}) {
        const QuarantineStore::Kept stored = kept.store.quarantine(
            ScannedTree(tree.root()), tree.file(u"Users/ana/Downloads/"_s + name, marker), u"T"_s, u"quick"_s);
        QVERIFY2(stored, qPrintable(stored.problem));
        ids.append(stored.id);
    }
    {
        const std::unique_ptr<ApplicationDatabase> database = ApplicationDatabase::open(kept.databaseFile(), &problem);
        QVERIFY2(database, qPrintable(problem));
        QSqlQuery change(database->connection());
        // The first entry's archive is set to the victim's absolute path. The second gets a
        // relative path climbing out of the folder, plus an old quarantine time so that purge
        // selects it.
        QVERIFY(change.exec(u"UPDATE quarantine SET archive = '%1' WHERE id = %2"_s.arg(victim).arg(ids.at(0))));
        QVERIFY(change.exec(u"UPDATE quarantine SET archive = '../../%1' WHERE id = %2"_s
                                .arg(QDir(kept.folder()).relativeFilePath(victim)).arg(ids.at(1))));
        QVERIFY(change.exec(u"UPDATE quarantine SET quarantined = '2000-01-01T00:00:00.000Z' WHERE id = %1"_s.arg(ids.at(1))));
    }
    // Removing the first entry succeeds without touching the victim. The second will not restore,
    // and purge and cleanUp leave the victim too, so only the third entry remains.
    QVERIFY(kept.store.remove(ids.at(0), &problem));
    QVERIFY(QFileInfo::exists(victim));
    QVERIFY(!kept.store.restore(ids.at(1), QString(), &problem));
    QVERIFY2(kept.store.purge(&problem), qPrintable(problem));
    QVERIFY(QFileInfo::exists(victim));
    QVERIFY2(kept.store.cleanUp(&problem), qPrintable(problem));
    QVERIFY(QFileInfo::exists(victim));
    // The untouched entry is still whole.
    QCOMPARE(kept.store.entries(&problem)->size(), 1);
    QVERIFY2(kept.store.restore(ids.at(2), QString(), &problem), qPrintable(problem));
}

void TestQuarantine::anAbandonedRestoreIsCleanedUp()
{
    // What a program killed during a restore leaves (its note and its temporary beside the
    // target) goes at the next clean-up; nothing else in that folder does.
    MacTree tree;
    const QString item = tree.file(u"Users/ana/Downloads/setup.pkg"_s, marker);
    Store kept;
    QString problem;
    const QuarantineStore::Kept stored = kept.store.quarantine(ScannedTree(tree.root()), item, u"T"_s, u"quick"_s);
    QVERIFY2(stored, qPrintable(stored.problem));
    const QString archive = QDir(kept.folder()).entryList(QDir::Files).value(0);
    // The temporary has the store's prefix and a hex suffix, while the lookalike's suffix does not
    // fit that shape.
    const QString temporary = tree.file(u"Users/ana/Downloads/.quorvex-restore-0011223344556677"_s, "half");
    const QString lookalike = tree.file(u"Users/ana/Downloads/.quorvex-restore-mine"_s, "mine");
    QFile note(kept.folder() + u'/' + archive + u".restoring"_s);
    QVERIFY(note.open(QIODevice::WriteOnly));
    // The note sits beside the archive with a .restoring suffix, holding the root and the
    // temporary's path on two lines.
    note.write(QByteArray(QFile::encodeName(tree.root()) + '\n' + QFile::encodeName(temporary)));
    note.close();
    // cleanUp reports one interrupted restore and removes the temporary and the note. The
    // lookalike stays, and the item still restores.
    const std::optional<QStringList> said = kept.store.cleanUp(&problem);
    QVERIFY2(said && said->size() == 1 && said->first().contains(u"interrupted restore"_s),
             qPrintable(said ? said->join(u'\n') : problem));
    QVERIFY(!QFileInfo::exists(temporary));
    QVERIFY(!QFileInfo::exists(note.fileName()));
    QVERIFY(QFileInfo::exists(lookalike));
    QVERIFY2(kept.store.restore(stored.id, QString(), &problem), qPrintable(problem));
}

void TestQuarantine::theApplicationDataIsPrivate()
{
    // The history, the allow-list and the quarantine's keys are the account's alone, whatever the
    // umask and however the folder was made before.
    QTemporaryDir data;
    const QString folder = data.path() + u"/Quorvex"_s;
    QVERIFY(QDir().mkpath(folder));
    // The folder starts at 0755 with a umask of 022; the scope guard puts the old umask back on
    // every exit.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const mode_t before = ::umask(022);
    const auto restoreMask = qScopeGuard([before] { ::umask(before); });
    QuarantineStore store(folder);
    QString problem;
    // Opening the store must leave the folder at 0700, and the database and its write-ahead log at
    // 0600.
    QVERIFY2(store.entries(&problem), qPrintable(problem));
    const auto modeOf = [](const QString& path) {
        struct stat status {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        return status.st_mode & 07777;
    };
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(ApplicationDatabase::fileIn(folder)), mode_t(0600));
    QCOMPARE(modeOf(ApplicationDatabase::fileIn(folder) + u"-wal"_s), mode_t(0600));
}

void TestQuarantine::anAllowedFolderCoversOnlyWhatItHeld()
{
    // A bundle the user allowed stays allowed as it is; a file planted in it later, or one of its
    // files changed, makes it a detection again.
    MacTree tree;
    const QString bundle = tree.dir(u"Applications/Tool.app"_s);
    tree.file(u"Applications/Tool.app/Contents/MacOS/Tool"_s, "program");
    QTemporaryDir data;
    AllowList list(data.path());
    QString problem;
    const ScannedTree scanned(tree.root());
    // For a folder, the recorded hash carries a tree: prefix.
    const std::optional<AllowEntry> added = list.add(scanned, bundle, u"Adware.Tool"_s, &problem);
    QVERIFY2(added, qPrintable(problem));
    QVERIFY(added->sha256.startsWith(u"tree:"_s));
    // A fresh matcher is built on each call, so every check sees the bundle as it is now.
    const auto allowed = [&] { return list.matcher(tree.root(), &problem).allows(scanned, bundle, u"Adware.Tool"_s); };
    QVERIFY(allowed());
    tree.file(u"Applications/Tool.app/Contents/MacOS/helper"_s, "planted");
    QVERIFY(!allowed());
    // Allowed again as it is now.
    QVERIFY2(list.add(scanned, bundle, u"Adware.Tool"_s, &problem), qPrintable(problem));
    QVERIFY(allowed());
    tree.file(u"Applications/Tool.app/Contents/MacOS/Tool"_s, "a changed program");
    QVERIFY(!allowed());

    // Allowing what a scan found: refused once it is another item.
    const QString file = tree.file(u"Users/ana/Downloads/x.pkg"_s, "found");
    // The identity is taken as a scan would take it. Replacing the file at the same path makes an
    // add with that identity fail with "changed since the scan".
    const std::optional<FileIdentity> found = scanned.identity(file);
    QVERIFY(found);
    QVERIFY(QFile::remove(file));
    tree.file(u"Users/ana/Downloads/x.pkg"_s, "swapped");
    QVERIFY(!list.add(scanned, file, u"T"_s, &problem, found));
    QVERIFY2(problem.contains(u"changed since the scan"_s), qPrintable(problem));
}
