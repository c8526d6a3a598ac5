/*
 * Checks the database store as the application installs and updates it, all through the shared
 * testStore() object, whose root folder init and cleanup wipe so that every test starts from
 * nothing. A test first calls installAtStartup, which fills the store from the shipped data folder
 * and returns a list of problems that is empty on success. It then changes files on disk and calls
 * it again, or calls the update and work-folder removal methods. Results are judged by file
 * contents and by sorted relative file lists, and the tests that plant links, files or pipes where
 * folders belong also check that a folder elsewhere keeps its files.
 */
#include "TestDatabaseStore.h"
#include "support/TestStore.h"

#include "database/DatabaseStore.h"
#include "platform/ShippedData.h"
#include "support/Undeletable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Reads a whole file; an unreadable or absent one gives the fixed text "<missing>", so a lost file
// compares unequal to real content instead of failing inside the helper.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed check here returns from this helper only; QtTest has already marked the test failed,
// but the caller's next lines still run.
void write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// Lists every file below the folder, hidden ones included, as a path relative to it, sorted so
// that lists compare regardless of directory order. The +1 drops the separator: for folder "/r"
// the entry "/r/a/b" becomes "a/b". Folders themselves are not listed, so an empty folder leaves
// no trace.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next().mid(folder.size() + 1));
    }
    files.sort();
    return files;
}

// Path of a file as shipped, the reference each installed copy is compared with.
QString shipped(const QString& fileName)
{
    return testStore().shippedData().dataFolder() + u'/' + fileName;
}

} // namespace

// Removing the root before and after each test keeps one test's files or links from reaching the
// next.
void TestDatabaseStore::init()
{
    QDir(testStore().root()).removeRecursively();
}

void TestDatabaseStore::cleanup()
{
    QDir(testStore().root()).removeRecursively();
}

void TestDatabaseStore::firstStartInstallsTheShippedSet()
{
    // An empty shipped data folder would make every comparison below meaningless, so it is ruled
    // out first.
    QVERIFY(!testStore().shippedData().dataFolder().isEmpty());
    QCOMPARE(testStore().installAtStartup(), QStringList());

    const QString root = testStore().root();
    for (const QString& folder :
         {u"Varo/malwareBase"_s, u"Varo/malwareCVD"_s, u"Varo/hash"_s, u"Varo/LiveDetection"_s,
          u"Varo/Certs"_s, u"Varo/Bundle"_s, u"temporaryFolder"_s}) {
        QVERIFY2(QFileInfo(root + u'/' + folder).isDir(), qPrintable(folder));
    }
    // The exact list proves that nothing extra is installed; temporaryFolder is made but stays
    // empty, so it shows only in the folder check above.
    QCOMPARE(filesBelow(root), (QStringList{u"Varo/Bundle/bundle.db"_s, u"Varo/Certs/certs.db"_s,
                                            u"Varo/LiveDetection/live.db"_s, u"Varo/hash/hash.check"_s,
                                            u"Varo/malwareBase/malware.db"_s, u"Varo/malwareCVD/daily.cud"_s,
                                            u"Varo/malwareCVD/main.cud"_s}));
    QCOMPARE(contents(testStore().malwareDatabase()), contents(shipped(u"malware.db"_s)));
    QCOMPARE(contents(testStore().hashFile()), contents(shipped(u"hash.check"_s)));
    QCOMPARE(contents(testStore().engineFolder() + u"/daily.cud"_s), contents(shipped(u"daily.cud"_s)));
}

// The installed engine folder must be readable by clamscan itself, which has to be on the PATH; it
// must match both the standard antivirus test text and the marker string written below.
void TestDatabaseStore::installedEngineFolderLoadsInClamscan()
{
    testStore().installAtStartup();
    QTemporaryDir files;
    QFile eicar(files.filePath(u"eicar.com"_s));
    QVERIFY(eicar.open(QIODevice::WriteOnly));
    eicar.write("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
    eicar.close();
    QFile marker(files.filePath(u"marker.txt"_s));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write("text QUORVEX-ENGINE-TEST-MARKER text");
    marker.close();

    QProcess clamscan;
    clamscan.start(u"clamscan"_s, {u"--no-summary"_s, u"-d"_s, testStore().engineFolder(), files.path()});
    QVERIFY(clamscan.waitForFinished(60000));
    const QString output = QString::fromUtf8(clamscan.readAllStandardOutput());
    // clamscan exits with 1 when it found at least one match; 0 would mean neither file matched.
    QCOMPARE(clamscan.exitCode(), 1);
    QVERIFY2(output.contains(u"eicar.com: Quorvex.Test.Eicar"_s), qPrintable(output));
    QVERIFY2(output.contains(u"marker.txt: Quorvex.Test.Marker"_s), qPrintable(output));
}

void TestDatabaseStore::installedFilesStayAndMissingOnesComeBack()
{
    // A folder left empty, or a database file lost, by a start that failed half-way is filled
    // again: the application never stays without a database for good.
    QVERIFY(QDir().mkpath(testStore().certsFolder()));
    // A certs folder that exists but is empty still gets certs.db.
    QCOMPARE(testStore().installAtStartup(), QStringList());
    QCOMPARE(contents(testStore().certsDatabase()), contents(shipped(u"certs.db"_s)));

    QVERIFY(QFile::remove(testStore().malwareDatabase()));
    QVERIFY(QFile::remove(testStore().engineFolder() + u"/daily.cud"_s));
    write(testStore().liveDatabase(), "changed");
    // main.cvd is written before main.cud is removed, so the next install sees the .cvd form and
    // must not bring main.cud back, while daily.cud, with no other form present, is restored.
    write(testStore().engineFolder() + u"/main.cvd"_s, "a main database in the other form");
    QVERIFY(QFile::remove(testStore().engineFolder() + u"/main.cud"_s));
    QCOMPARE(testStore().installAtStartup(), QStringList());
    QCOMPARE(contents(testStore().malwareDatabase()), contents(shipped(u"malware.db"_s)));
    QCOMPARE(contents(testStore().engineFolder() + u"/daily.cud"_s), contents(shipped(u"daily.cud"_s)));
    // What is there stays, an update's newer file as much as the other form of one database.
    QCOMPARE(contents(testStore().liveDatabase()), QByteArray("changed"));
    QCOMPARE(filesBelow(testStore().engineFolder()), (QStringList{u"daily.cud"_s, u"main.cvd"_s}));
}

void TestDatabaseStore::failedStepsSayWhy()
{
    // Something in the way of a folder that cannot be removed.
    QVERIFY(testStore().installAtStartup().isEmpty());
    QVERIFY(QDir(testStore().hashFolder()).removeRecursively());
    // The hash folder's path now holds a plain file, and the Undeletable object on that path keeps
    // it there through the next install.
    write(testStore().hashFolder(), "not a folder");
    const Undeletable stuck(testStore().hashFolder());
    QVERIFY(stuck.isSet());
    const QStringList problems = testStore().installAtStartup();
    // Exactly one problem is reported and it names the path; the malware database is still in
    // place afterwards.
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().contains(testStore().hashFolder()), qPrintable(problems.first()));
    QVERIFY(QFileInfo(testStore().malwareDatabase()).isFile());
}

// Sixteen rows: each of four store folders, from the root down, replaced by a link to a foreign
// folder, a plain file, a named pipe or a link to nothing.
void TestDatabaseStore::whatStandsForAStoreFolderIsNeverFollowed_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("standIn");
    for (const QString& folder : {u"Varo"_s, u"Varo/Bundle"_s, u"Varo/malwareCVD"_s, u"temporaryFolder"_s}) {
        for (const QString& standIn : {u"a link to a folder"_s, u"a file"_s, u"a pipe"_s, u"a dangling link"_s}) {
            QTest::addRow("%s is %s", qPrintable(folder), qPrintable(standIn)) << folder << standIn;
        }
    }
}

void TestDatabaseStore::whatStandsForAStoreFolderIsNeverFollowed()
{
    QFETCH(QString, folder);
    QFETCH(QString, standIn);
    // Somebody else's folder, holding files by the store's names.
    QTemporaryDir elsewhere;
    // Files named like the store's own, so any write, copy or removal that went through the
    // planted entry would change or delete them.
    const QStringList names{u"malware.db"_s, u"bundle.db"_s, u"main.cud"_s, u"daily.cud"_s, u"temp.zip"_s,
                            u"hash.check"_s};
    for (const QString& name : names) {
        write(elsewhere.filePath(name), "not the store's");
    }
    QVERIFY(QDir().mkpath(elsewhere.filePath(u"update/inside"_s)));
    write(elsewhere.filePath(u"update/inside/kept"_s), "not the store's");

    QVERIFY(testStore().installAtStartup().isEmpty());
    const QString path = testStore().root() + u'/' + folder;
    // The real folder is removed so the planted entry can take its exact path.
    QVERIFY(QDir(path).removeRecursively());
    if (standIn == u"a link to a folder"_s) {
        QVERIFY(QFile::link(elsewhere.path(), path));
    } else if (standIn == u"a file"_s) {
        write(path, "in the way");
    } else if (standIn == u"a pipe"_s) {
        // The pipe has owner-only access; opening it to read would wait for a writer.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        // The link targets a name that does not exist in the foreign folder; following it to write
        // would create a file there, which the file list check below would catch.
        QVERIFY(QFile::link(elsewhere.filePath(u"nothing"_s), path));
    }

    // The start, then an update's cleaning: the stand-in goes as an entry, the folder is made.
    QVERIFY(testStore().installAtStartup().isEmpty());
    QVERIFY(testStore().removeFromWorkFolder(names + QStringList{u"update"_s}));
    // Both install and removal must succeed; afterwards the path is a real folder, not a link.
    const QFileInfo made(path);
    QVERIFY(made.isDir() && !made.isSymLink());
    QVERIFY(QFileInfo(testStore().malwareDatabase()).isFile());
    QVERIFY(QFileInfo(testStore().bundleDatabase()).isFile());
    // The foreign folder still holds exactly its seven files, the nested one included, each with
    // its old content.
    QCOMPARE(filesBelow(elsewhere.path()), (QStringList{u"bundle.db"_s, u"daily.cud"_s, u"hash.check"_s,
                                                        u"main.cud"_s, u"malware.db"_s, u"temp.zip"_s,
                                                        u"update/inside/kept"_s}));
    for (const QString& name : names) {
        QCOMPARE(contents(elsewhere.filePath(name)), QByteArray("not the store's"));
    }
}

// Work-folder entries that are links, or a real folder holding a link, are removed as entries: the
// work folder ends empty while the file the links pointed to keeps its content.
void TestDatabaseStore::aLinkInTheWorkFolderGoesAsALink()
{
    QTemporaryDir elsewhere;
    write(elsewhere.filePath(u"kept"_s), "not the store's");
    QVERIFY(testStore().installAtStartup().isEmpty());
    const QString work = testStore().workFolder();
    QVERIFY(QFile::link(elsewhere.path(), work + u"/update"_s));
    QVERIFY(QFile::link(elsewhere.filePath(u"kept"_s), work + u"/malware.db"_s));
    QVERIFY(QDir().mkpath(work + u"/temp.zip/inner"_s));
    QVERIFY(QFile::link(elsewhere.path(), work + u"/temp.zip/inner/out"_s));
    QVERIFY(testStore().removeFromWorkFolder({u"update"_s, u"malware.db"_s, u"temp.zip"_s}));
    // System is in the filter so that a link left behind, even one whose target is gone, would
    // still be listed.
    QVERIFY(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden).isEmpty());
    QCOMPARE(contents(elsewhere.filePath(u"kept"_s)), QByteArray("not the store's"));
}

void TestDatabaseStore::removedHashFolderComesBack()
{
    testStore().installAtStartup();
    // An old version marker is written first, so only a fresh copy from the shipped set can match
    // afterwards.
    write(testStore().hashFile(), "2000.01.01-old\n");
    QVERIFY(QDir(testStore().hashFolder()).removeRecursively());
    testStore().installAtStartup();
    QCOMPARE(contents(testStore().hashFile()), contents(shipped(u"hash.check"_s)));
}

void TestDatabaseStore::missingResourcesAreReported()
{
    // The variable's earlier value is saved and put back right after the install, before any check
    // could return early and leave it changed.
    const QByteArray previous = qgetenv("QUORVEX_DATA_DIR");
    QTemporaryDir empty;
    qputenv("QUORVEX_DATA_DIR", QFile::encodeName(empty.path()));
    const QStringList problems = testStore().installAtStartup();
    qputenv("QUORVEX_DATA_DIR", previous);
    // With nothing to copy the folders are still made, but no file is.
    QVERIFY(QFileInfo(testStore().malwareFolder()).isDir());
    QVERIFY(filesBelow(testStore().root()).isEmpty());
    // Every shipped database that is missing is named; nothing else is.
    QCOMPARE(problems.size(), 6);
    QVERIFY2(problems.first().contains(u"malware.db is missing"_s), qPrintable(problems.first()));
}

void TestDatabaseStore::updateInstallsWhatTheWorkFolderHolds()
{
    testStore().installAtStartup();
    // certs.db and main.cud are read before the update because both must stay as they were: the
    // work folder holds no certs.db, and its main.cvd is not installed.
    const QByteArray installedCerts = contents(testStore().certsDatabase());
    const QByteArray installedMain = contents(testStore().engineFolder() + u"/main.cud"_s);
    const QString work = testStore().workFolder();
    write(work + u"/malware.db"_s, "new rules");
    write(work + u"/daily.cvd"_s, "new daily");
    write(work + u"/bytecode.cud"_s, "new bytecode");
    write(work + u"/main.cvd"_s, "never installed by an update");
    write(work + u"/hash.check"_s, "2027.01.01-1\n");
    write(work + u"/live.db"_s, "new live");
    write(work + u"/bundle.db"_s, "new bundle");

    // Each update step returns true on success; they run one after another on the same work
    // folder.
    QVERIFY(testStore().updateRuleDatabase());
    QVERIFY(testStore().updateEngineDatabases());
    QVERIFY(testStore().updateVersionMarker());
    QVERIFY(testStore().updateLiveList());
    QVERIFY(testStore().updateCertificateList());
    QVERIFY(testStore().updateBundleList());

    QCOMPARE(contents(testStore().malwareDatabase()), QByteArray("new rules"));
    QCOMPARE(contents(testStore().hashFile()), QByteArray("2027.01.01-1\n"));
    QCOMPARE(contents(testStore().liveDatabase()), QByteArray("new live"));
    QCOMPARE(contents(testStore().bundleDatabase()), QByteArray("new bundle"));
    QCOMPARE(contents(testStore().certsDatabase()), installedCerts);
    // The two forms of an engine database are one database: the new form replaces the old.
    QCOMPARE(filesBelow(testStore().engineFolder()),
             (QStringList{u"bytecode.cud"_s, u"daily.cvd"_s, u"main.cud"_s}));
    // daily.cvd took the place of daily.cud, bytecode.cud was added, and main.cud stayed.
    QCOMPARE(contents(testStore().engineFolder() + u"/daily.cvd"_s), QByteArray("new daily"));
    QCOMPARE(contents(testStore().engineFolder() + u"/main.cud"_s), installedMain);
}

// The update makes the certs folder again when it is gone, then installs the new certs.db into it.
void TestDatabaseStore::updateRestoresAMissingStoreFolder()
{
    testStore().installAtStartup();
    QVERIFY(QDir(testStore().certsFolder()).removeRecursively());
    write(testStore().workFolder() + u"/certs.db"_s, "new certs");
    QVERIFY(testStore().updateCertificateList());
    QCOMPARE(contents(testStore().certsDatabase()), QByteArray("new certs"));
}
