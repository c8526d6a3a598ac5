/*
 * Drives DatabaseUpdater against a LocalHttpServer that serves a version marker and an update
 * archive, then checks the installed set file by file. Each test gets a fresh server and store
 * from init, stages what the server will answer, and runs one update through runUpdate's event
 * loop. It then compares the ending text with what the row expects. storeContents snapshots the
 * set before the update so that failures and cancels can be shown to leave it byte for byte
 * unchanged. leftNothingBehind checks that the work folder keeps no download or unpacked files
 * afterwards.
 */
#include "TestUpdate.h"
#include "support/TestStore.h"
#include "database/DatabaseKeys.h"

#include "base/FileContent.h"
#include "database/ContainerSealer.h"
#include "database/DatabaseStore.h"
#include "database/DatabaseUpdater.h"
#include "support/LocalHttpServer.h"
#include "support/UpdateArchives.h"

#include <QEventLoop>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The updater is given the rule database key first and the list key second. failuresLeaveTheOldSet
// reads the first back as passwords.rules to seal a bad document that the updater can still
// decrypt.
const DatabaseUpdater::Passwords passwords{DatabaseKeys::ruleDatabase(), DatabaseKeys::lists()};
// Shared by every test. init replaces it, so statuses, behaviours and request counts set by one
// test never reach the next.
std::unique_ptr<LocalHttpServer> server;

// The installed set, file by file.
std::map<QString, QByteArray> storeContents()
{
    std::map<QString, QByteArray> contents;
    for (const QString& file : QStringList{testStore().malwareDatabase(), testStore().hashFile(), testStore().certsDatabase(),
                                testStore().liveDatabase(), testStore().bundleDatabase(),
                                testStore().engineFolder() + u"/daily.cud"_s}) {
        // Keyed by path so two snapshots compare with ==. A file that readAll yields no value for
        // is stored as the text (none), so a file that appears or vanishes still shows up as a
        // difference.
        contents[file] = FileContent::readAll(file).value_or("(none)");
    }
    return contents;
}

// Runs one update to its end: how it ended.
QString runUpdate(DatabaseUpdater& update)
{
    // Stays empty until one of the ending signals fires. The text names the signal, with the
    // reason appended for failed and serverUnavailable, for example "failed: the archive is not a
    // zip archive".
    QString outcome;
    QEventLoop loop;
    const auto ended = [&](const QString& text) {
        outcome = text;
        loop.quit();
    };
    QObject::connect(&update, &DatabaseUpdater::upToDate, &loop, [&] { ended(u"up to date"_s); });
    QObject::connect(&update, &DatabaseUpdater::installed, &loop, [&] { ended(u"installed"_s); });
    QObject::connect(&update, &DatabaseUpdater::canceled, &loop, [&] { ended(u"canceled"_s); });
    QObject::connect(&update, &DatabaseUpdater::failed, &loop,
                     [&](const QString& reason) { ended(u"failed: "_s + reason); });
    QObject::connect(&update, &DatabaseUpdater::serverUnavailable, &loop,
                     [&](const QString& reason) { ended(u"unavailable: "_s + reason); });
    QObject::connect(&update, &DatabaseUpdater::anotherUpdateRunning, &loop, [&] { ended(u"another update"_s); });
    // A 30 second guard, so a hung update ends with "no end" instead of blocking the test. With
    // the loop as context, the timer is dropped once this function returns.
    QTimer::singleShot(30000, &loop, [&] { ended(u"no end"_s); });
    // A refused start emits nothing, so it is reported here without entering the loop.
    if (!update.start()) {
        return u"not started"_s;
    }
    // An ending signal may already have fired inside start(). quit() before exec() has no effect,
    // so entering the loop then would only end at the 30 second guard.
    if (outcome.isEmpty()) {
        loop.exec();
    }
    return outcome;
}

// Called after every update. The download, the unpacking folder and an unpacked malware.db must
// all be gone from the work folder, whatever the outcome.
void leftNothingBehind()
{
    QVERIFY(!QFileInfo::exists((testStore().workFolder() + u"/temp.zip"_s)));
    QVERIFY(!QFileInfo::exists((testStore().workFolder() + u"/update"_s)));
    QVERIFY(!QFileInfo::exists(testStore().workFolder() + u"/malware.db"_s));
}

} // namespace

void TestUpdate::initTestCase()
{
    server = std::make_unique<LocalHttpServer>();
}

void TestUpdate::cleanupTestCase()
{
    server.reset();
}

void TestUpdate::init()
{
    // A fresh server, and the shipped set installed with the version v1.
    server = std::make_unique<LocalHttpServer>();
    // Removes the whole Varo folder so each test starts from the shipped set, installed again by
    // installAtStartup, which must report an empty result.
    QDir(testStore().root() + u"/Varo"_s).removeRecursively();
    QVERIFY(testStore().installAtStartup().isEmpty());
    // The local version marker every test compares against, unless the test rewrites it.
    QVERIFY(FileContent::writeAtomically(testStore().hashFile(), "v1"));
}

void TestUpdate::versionComparison_data()
{
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<bool>("downloads");
    QTest::newRow("the same") << QByteArray("v1") << QByteArray("v1") << false;
    // These rows pin the comparison rule. A trailing line feed on the local marker is ignored, a
    // carriage return on the served one is not, and a missing hash file always downloads.
    QTest::newRow("a trailing line feed is no difference") << QByteArray("v1\n") << QByteArray("v1") << false;
    QTest::newRow("a carriage return is") << QByteArray("v1") << QByteArray("v1\r\n") << true;
    QTest::newRow("another version") << QByteArray("v1") << QByteArray("v2") << true;
    QTest::newRow("no local marker") << QByteArray() << QByteArray("v1") << true;
}

void TestUpdate::versionComparison()
{
    QFETCH(QByteArray, local);
    QFETCH(QByteArray, served);
    QFETCH(bool, downloads);
    // An empty value in the row stands for no hash file at all, not for an empty file.
    if (local.isEmpty()) {
        QVERIFY(QFile::remove(testStore().hashFile()));
    } else {
        QVERIFY(FileContent::writeAtomically(testStore().hashFile(), local));
    }
    // Only the marker is served. A download asks for temp.zip, which this server was never given.
    server->writeFile(u"hash.check"_s, served);
    DatabaseUpdater update(passwords, testStore(), server->base().toString());
    const QString outcome = runUpdate(update);
    // No archive is served: a download ends in a failure.
    QCOMPARE(outcome.startsWith(u"failed: "_s), downloads);
    QCOMPARE(outcome == u"up to date"_s, !downloads);
    // Exactly one archive request when the versions differ and none when they match, so an up to
    // date result never touched the archive.
    QCOMPARE(server->requestsFor(u"/temp.zip"_s), downloads ? 1 : 0);
}

void TestUpdate::newVersionInstallsExactlyWhatTheArchiveHolds()
{
    // The snapshot taken before the update, so the check afterwards can require every other file
    // of the set to be untouched.
    const std::map<QString, QByteArray> before = storeContents();
    const QByteArray newRules = rules("Adware.New");
    server->writeFile(u"hash.check"_s, "v2\n");
    server->writeFile(u"temp.zip"_s, zipOf({{u"malware.db"_s, newRules}, {u"hash.check"_s, "v2\n"}}));
    DatabaseUpdater update(passwords, testStore(), server->base().toString());
    QSignalSpy progress(&update, &DatabaseUpdater::downloadProgress);
    QCOMPARE(runUpdate(update), u"installed"_s);
    // At least one downloadProgress must have been emitted while the archive came in.
    QVERIFY(!progress.isEmpty());

    // Only the two files the archive holds may change; every other path must equal the snapshot.
    std::map<QString, QByteArray> expected = before;
    expected[testStore().malwareDatabase()] = newRules;
    expected[testStore().hashFile()] = "v2\n";
    QVERIFY(storeContents() == expected);
    leftNothingBehind();
    // And now it is current.
    DatabaseUpdater again(passwords, testStore(), server->base().toString());
    QCOMPARE(runUpdate(again), u"up to date"_s);
}

void TestUpdate::failuresLeaveTheOldSet_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("expected");
    for (const QString& resource : {u"/hash.check"_s, u"/temp.zip"_s}) {
        // Rows that fault the marker expect the unavailable ending, and rows that fault the
        // archive expect the failed ending.
        const QString ending = resource == u"/hash.check"_s ? u"unavailable: "_s : u"failed: "_s;
        QTest::addRow("%s answers 404", qPrintable(resource)) << resource + u" 404"_s << ending;
        QTest::addRow("%s answers 500", qPrintable(resource)) << resource + u" 500"_s << ending;
        QTest::addRow("%s accepts and says nothing", qPrintable(resource)) << resource + u" stall"_s << ending;
    }
    // A 2000 byte reply where a version is expected must end as unavailable, not be taken as a new
    // version.
    QTest::newRow("a page for a version") << u"page"_s << u"unavailable: "_s;
    QTest::newRow("the archive cut short") << u"/temp.zip halfway"_s << u"failed: "_s;
    QTest::newRow("a corrupt archive") << u"corrupt"_s << u"failed: the archive is not a zip archive"_s;
    QTest::newRow("a rule database that does not decrypt") << u"undecryptable"_s
                                                           << u"failed: the archive's malware.db does not decrypt"_s;
    QTest::newRow("a rule database that is no rule document")
        << u"not rules"_s << u"failed: the archive's malware.db is not a rule document"_s;
    // Expected texts are prefixes matched with startsWith, so this row accepts any listing that
    // follows "the archive holds".
    QTest::newRow("an entry that is no database") << u"unknown entry"_s << u"failed: the archive holds"_s;
    QTest::newRow("a link named malware.db") << u"link"_s << u"failed: the archive's malware.db is not a plain file"_s;
    QTest::newRow("an engine database that is none") << u"bad engine"_s
                                                     << u"failed: the archive's daily.cud is not an engine"_s;
}

void TestUpdate::failuresLeaveTheOldSet()
{
    QFETCH(QString, failure);
    QFETCH(QString, expected);
    const std::map<QString, QByteArray> before = storeContents();
    server->writeFile(u"hash.check"_s, "v2");
    // A valid archive by default. The named failures below alter its first entry or add one more.
    QList<std::pair<QString, QByteArray>> archive{{u"malware.db"_s, rules("Adware.New")}, {u"hash.check"_s, "v2"}};
    if (failure == u"undecryptable"_s) {
        // Sealed under a different password, so the rule database fails to decrypt.
        archive[0].second = sealed("<db/>", u"another password"_s);
    } else if (failure == u"not rules"_s) {
        // Sealed with the right rule password, but holding text that does not parse as a rule
        // document.
        archive[0].second = sealed("not a document <", passwords.rules);
    } else if (failure == u"unknown entry"_s) {
        archive.append({u"run.sh"_s, "#!/bin/sh\n"});
    } else if (failure == u"link"_s) {
        archive[0].second = "->/etc/passwd";
    } else if (failure == u"bad engine"_s) {
        archive.append({u"daily.cud"_s, "not an engine database"});
    }
    // The corrupt row replaces the whole archive with 4096 bytes of Z, which hold no zip
    // structure.
    server->writeFile(u"temp.zip"_s, failure == u"corrupt"_s ? QByteArray(4096, 'Z') : zipOf(archive));
    if (failure == u"page"_s) {
        // Written after the default marker, so this row's 2000 x bytes replace v2.
        server->writeFile(u"hash.check"_s, QByteArray(2000, 'x'));
    }
    // Server faults are written as a path and a word. For example, "/temp.zip 500" splits into
    // /temp.zip and 500 and sets that status. Names such as "not rules" also split into two words,
    // but they do not start with a slash, so they never reach the server.
    const QStringList words = failure.split(u' ');
    if (words.size() == 2 && words.first().startsWith(u'/')) {
        const QString& how = words.at(1);
        if (how == u"stall"_s) {
            server->setBehaviour(words.first(), LocalHttpServer::Behaviour::Stall);
        } else if (how == u"halfway"_s) {
            server->setBehaviour(words.first(), LocalHttpServer::Behaviour::CloseHalfway);
        } else {
            // Any word other than stall or halfway is taken as an HTTP status; toInt gives 404 or
            // 500 in these rows.
            server->setStatus(words.first(), how.toInt());
        }
    }
    DatabaseUpdater update(passwords, testStore(), server->base().toString());
    // Short timeouts make the stall rows end on the updater's own timeout rather than at
    // runUpdate's 30 second guard.
    update.setTimeouts(500, 500);
    const QString outcome = runUpdate(update);
    QVERIFY2(outcome.startsWith(expected), qPrintable(outcome));
    // Whatever the failure, the set must equal the snapshot taken before the update.
    QVERIFY(storeContents() == before);
    leftNothingBehind();
}

void TestUpdate::unpackingIsBoundedWhateverTheHeadersSay_data()
{
    QTest::addColumn<bool>("forged");
    QTest::newRow("sizes as they are") << false;
    QTest::newRow("sizes forged small") << true;
}

void TestUpdate::unpackingIsBoundedWhateverTheHeadersSay()
{
    QFETCH(bool, forged);
    const std::map<QString, QByteArray> before = storeContents();
    // 32 MB of zeros compress to a few kilobytes; with its headers forged, the archive claims
    // 15 KB unpacked.
    QByteArray archive = zipOf({{u"malware.db"_s, QByteArray(32 << 20, '\0')}, {u"hash.check"_s, "v2"}});
    // Forging patches the uncompressed size fields. The zip format stores these little endian at
    // offset 22 of each local header and at offset 24 of each central directory entry, so
    // whichever header the unpacker reads claims 15000 bytes.
    if (forged) {
        const auto setSize = [&archive](qsizetype at) {
            const quint32 claimed = 15000;
            for (int i = 0; i < 4; ++i) {
                // Writes the value little endian: 15000 is 0x3A98, so the bytes are 0x98, 0x3A, 0
                // and 0.
                archive[at + i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
            }
        };
        // Searching again from at + 4 skips the signature just found, so each header is patched
        // once. The loop ends when indexOf returns -1.
        for (qsizetype at = archive.indexOf("PK\x03\x04"); at >= 0; at = archive.indexOf("PK\x03\x04", at + 4)) {
            setSize(at + 22);
        }
        for (qsizetype at = archive.indexOf("PK\x01\x02"); at >= 0; at = archive.indexOf("PK\x01\x02", at + 4)) {
            setSize(at + 24);
        }
    }
    server->writeFile(u"hash.check"_s, "v2");
    server->writeFile(u"temp.zip"_s, archive);
    DatabaseUpdater update(passwords, testStore(), server->base().toString());
    // 8 MB, which the 32 MB entry exceeds whether its headers are honest or forged.
    update.setUnpackedLimit(qint64(8) << 20);
    // Whatever unzip would write goes no further than the limit.
    qint64 largest = 0;
    // Polls the unpacked file every 5 ms while runUpdate's nested loop runs, keeping the largest
    // size seen. A missing file reads as size 0.
    QTimer watch;
    connect(&watch, &QTimer::timeout, &watch, [&largest] {
        largest = std::max(largest, QFileInfo((testStore().workFolder() + u"/update"_s) + u"/malware.db"_s).size());
    });
    watch.start(5);
    const QString outcome = runUpdate(update);
    // The forged row claims 15000 bytes, so only a limit applied while unpacking, not one read
    // from the headers, can produce this ending.
    QVERIFY2(outcome.startsWith(u"failed: the archive unpacks to more than 8 MB"_s), qPrintable(outcome));
    QVERIFY2(largest <= qint64(8) << 20, qPrintable(QString::number(largest)));
    QVERIFY(storeContents() == before);
    leftNothingBehind();
}

void TestUpdate::cancelDuringTheDownload()
{
    server->writeFile(u"hash.check"_s, "v2");
    // The archive request never answers, so the update is still downloading when the cancel comes.
    server->setBehaviour(u"/temp.zip"_s, LocalHttpServer::Behaviour::Stall);
    DatabaseUpdater update(passwords, testStore(), server->base().toString());
    // Cancels 100 ms after the download starts, through a timer owned by the updater.
    connect(&update, &DatabaseUpdater::downloadStarted, &update,
            [&update] { QTimer::singleShot(100, &update, [&update] { update.cancel(); }); });
    QCOMPARE(runUpdate(update), u"canceled"_s);
    // Once canceled has been emitted, the updater no longer reports itself running.
    QVERIFY(!update.isRunning());
    leftNothingBehind();
}

void TestUpdate::cancelWhileUnpacking()
{
    // Cancelled once the archive is in: the unpacking thread ends it and reports, the window's
    // thread never waits for it, and the old set stays whole.
    const std::map<QString, QByteArray> before = storeContents();
    server->writeFile(u"hash.check"_s, "v2\n");
    server->writeFile(u"temp.zip"_s, zipOf({{u"malware.db"_s, rules("Adware.New")}, {u"hash.check"_s, "v2\n"}}));
    DatabaseUpdater update(passwords, testStore(), server->base().toString());
    bool stillRunning = false;
    // Cancels twice at once. While the unpacking goes on, isRunning stays true, and the second
    // cancel must not produce a second canceled signal.
    connect(&update, &DatabaseUpdater::unpacking, &update, [&] {
        update.cancel();
        update.cancel();
        stillRunning = update.isRunning();
    });
    QSignalSpy canceled(&update, &DatabaseUpdater::canceled);
    QCOMPARE(runUpdate(update), u"canceled"_s);
    QVERIFY(stillRunning);
    QCOMPARE(canceled.size(), 1);
    QVERIFY(storeContents() == before);
    leftNothingBehind();
}

void TestUpdate::oneUpdateAtATime()
{
    server->writeFile(u"hash.check"_s, "v1");
    // Another process updating: its lock in the work folder.
    {
        // Holding the lock file that the updater uses makes it see another update running. The
        // lock is released when this block ends.
        QLockFile other(testStore().workFolder() + u"/update.lock"_s);
        QVERIFY(other.tryLock(0));
        DatabaseUpdater update(passwords, testStore(), server->base().toString());
        QCOMPARE(runUpdate(update), u"another update"_s);
    }
    // In this process: a second start while one runs is refused and changes nothing.
    server->setBehaviour(u"/hash.check"_s, LocalHttpServer::Behaviour::Stall);
    DatabaseUpdater update(passwords, testStore(), server->base().toString());
    update.setTimeouts(300, 300);
    QVERIFY(update.start());
    QVERIFY(!update.start());
    // Waits for the short timeouts to end the stalled update before the updater goes out of scope.
    QTRY_VERIFY(!update.isRunning());
}
