/*
 * Tests the base layer: working out the account's real home and paths under a scanned root, the
 * ThreadOperation worker and its cancellation tokens, the blocking hand-off runOnMainThread, and
 * FileContent searches of files. Each data-driven check pairs a _data slot that adds rows with the
 * slot of the same name, which fetches the rows by column name, so the names and types of both
 * must match. The thread tests hold bodies at known points with semaphores. Wherever work queued
 * for the main thread has to run, they use the QTRY_ macros, which spin the event loop. Files are
 * made in a MacTree fixture.
 */
#include "TestBase.h"

#include "base/FileContent.h"
#include "base/MainThread.h"
#include "base/SystemLocations.h"
#include "base/ThreadOperation.h"
#include "support/MacTree.h"

#include <QSemaphore>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The sandbox row loses its trailing Library/Containers/<id>/Data. The other rows show that a path
// which is not a container is only standardised, down to the root itself, and that a null home
// comes back null.
void TestBase::realHome_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"/Users/ana"_s << u"/Users/ana"_s;
    QTest::newRow("sandbox container") << u"/Users/ana/Library/Containers/x/Data"_s << u"/Users/ana"_s;
    QTest::newRow("not standardised") << u"/Users//ana/./Library/../"_s << u"/Users/ana"_s;
    // A home deeper than /Users/ana is the home itself, not its parent.
    QTest::newRow("deeper home") << u"/srv/users/ana"_s << u"/srv/users/ana"_s;
    QTest::newRow("two pieces") << u"/home"_s << u"/home"_s;
    QTest::newRow("root") << u"/"_s << u"/"_s;
    QTest::newRow("none") << QString() << QString();
}

void TestBase::realHome()
{
    QFETCH(QString, home);
    QFETCH(QString, expected);
    QCOMPARE(SystemLocations::realHomeFrom(home), expected);
}

// A null root leaves the path as given. Otherwise the root goes in front with one slash between:
// "/mnt/mac/" and "/Library//x/" give "/mnt/mac/Library//x/", with the inner double slash kept,
// and "/" alone gives the root with no trailing slash.
void TestBase::underRoot_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default root") << QString() << u"/Applications/"_s << u"/Applications/"_s;
    QTest::newRow("root itself") << u"/mnt/mac"_s << u"/"_s << u"/mnt/mac"_s;
    QTest::newRow("text kept as written") << u"/mnt/mac/"_s << u"/Library//x/"_s << u"/mnt/mac/Library//x/"_s;
    QTest::newRow("relative") << u"/mnt/mac"_s << u"Library"_s << u"/mnt/mac/Library"_s;
}

void TestBase::underRoot()
{
    QFETCH(QString, root);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(SystemLocations(root, u"/Users/ana"_s).underRoot(path), expected);
}

// Trace of the four runs. The first is held in its body, so the next two starts are refused, even
// after finishWork with a token that is not the run's. The second and third are held too, but they
// stop counting as busy, one through finishWork with its own token and one through cancel. So the
// fourth start is accepted while both still sit in their bodies, release(3) frees those three, and
// runs reaches 4.
void TestBase::threadOperationDropsCallsWhileAtWork()
{
    ThreadOperation operation;
    QSemaphore entered;
    QSemaphore release;
    std::atomic<int> runs{0};
    std::atomic<bool> sawItselfCurrent{false};
    // The body records whether isCurrent holds inside it, signals entered, then blocks until the
    // test releases it.
    const auto body = [&] {
        sawItselfCurrent = operation.isCurrent();
        ++runs;
        entered.release();
        release.acquire();
    };

    const CancellationToken first;
    // Outside any body, isCurrent is false on the test thread.
    QVERIFY(!operation.isCurrent());
    QVERIFY(operation.start(first, body));
    entered.acquire();
    QVERIFY(operation.isBusy());
    QVERIFY(!operation.start(CancellationToken(), body));
    // A token of another run does not end this one's work.
    operation.finishWork(CancellationToken());
    QVERIFY(!operation.start(CancellationToken(), body));
    release.release();
    operation.wait();
    QVERIFY(!operation.isBusy());
    QVERIFY(sawItselfCurrent);

    // Declared over, or cancelled, the run no longer holds a start back, even before it returns.
    const CancellationToken second;
    QVERIFY(operation.start(second, body));
    entered.acquire();
    operation.finishWork(second);
    QVERIFY(!operation.isBusy());
    const CancellationToken third;
    QVERIFY(operation.start(third, body));
    entered.acquire();
    third.cancel();
    QVERIFY(operation.start(CancellationToken(), body));
    entered.acquire();
    release.release(3);
    operation.wait();
    QCOMPARE(runs.load(), 4);
}

void TestBase::threadOperationSurvivesStartStopAndDestroy()
{
    // Started, cancelled and destroyed at varied moments: never a hang, a crash or a leak.
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> steps{0};
        auto operation = std::make_unique<ThreadOperation>();
        const CancellationToken token;
        // Left alone, the body ends by itself after at most 1000 steps of 10 µs, about 10 ms.
        operation->start(token, [&steps, token] {
            while (!token.isCancelled() && steps < 1000) {
                ++steps;
                QThread::usleep(10);
            }
        });
        // Rounds 1, 4, 7 and so on wait round × 3 µs before acting (300 µs in round 100), so
        // cancel and destruction land at varied points of the body. Even rounds cancel first; odd
        // rounds are destroyed without a cancel.
        if (round % 3 == 1) {
            QThread::usleep(static_cast<unsigned long>(round * 3));
        }
        if (round % 2 == 0) {
            operation->cancel();
        }
        // Destroying the operation is the last act of each round, whether or not the body has
        // finished.
        operation.reset();
    }
}

void TestBase::threadOperationReleasesWhatItHoldsOnTheMainThread()
{
    // A job made on the main thread, held only by the body that runs it.
    auto job = std::make_shared<QObject>();
    std::atomic<QThread*> destroyedOn{nullptr};
    // With a direct connection the slot runs on whichever thread destroys the job, so destroyedOn
    // records that thread.
    QObject::connect(job.get(), &QObject::destroyed, job.get(), [&destroyedOn] { destroyedOn = QThread::currentThread(); },
                     Qt::DirectConnection);
    ThreadOperation operation;
    std::atomic<bool> ran{false};
    operation.start(CancellationToken(), [job, &ran] { ran = job != nullptr; });
    // After this reset, the body's captured copy is the job's last owner.
    job.reset();
    operation.wait();
    QVERIFY(ran.load());
    // QTRY_VERIFY spins the event loop, so a release queued to the main thread gets its chance to
    // run before the thread is compared.
    QTRY_VERIFY(destroyedOn.load() != nullptr);
    QCOMPARE(destroyedOn.load(), QThread::currentThread());
}

void TestBase::threadOperationDestroyedByItsOwnThread()
{
    // The operation sits in a unique_ptr that is held by a shared_ptr the body captures. The body
    // can therefore reset the unique_ptr and destroy the operation from inside its own run, while
    // the holder stays alive.
    auto owner = std::make_shared<std::unique_ptr<ThreadOperation>>(std::make_unique<ThreadOperation>());
    std::atomic<bool> destroyed{false};
    (*owner)->start(CancellationToken(), [owner, &destroyed] {
        // The last act of the run: its operation goes with it.
        owner->reset();
        destroyed = true;
    });
    QTRY_VERIFY(destroyed.load());
    // The thread object is freed on the main thread once the thread has returned.
    QTest::qWait(50);
}

// On the main thread the work runs before the call returns, so ranInline is set at once. From a
// worker the call waits until the main thread runs the work, which here happens while QTRY_VERIFY
// spins the event loop.
void TestBase::runOnMainThreadWaitsOrRunsInline()
{
    QObject context;
    bool ranInline = false;
    QVERIFY(runOnMainThread(&context, [&] { ranInline = isMainThread(); }));
    QVERIFY(ranInline);

    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    ThreadOperation worker;
    worker.start(CancellationToken(), [&] { returned = runOnMainThread(&context, [&] { ranOnMain = isMainThread(); }); });
    QTRY_VERIFY(returned.load());
    worker.wait();
    QVERIFY(ranOnMain);
}

void TestBase::runOnMainThreadCanBeCancelled()
{
    QObject context;
    const CancellationToken cancel;
    // -1 means runOnMainThread has not yet returned; 1 and 0 hold its result.
    std::atomic<int> result{-1};
    std::atomic<bool> ran{false};
    ThreadOperation worker;
    // The main thread does not spin its loop here, so only the token can end the wait.
    worker.start(CancellationToken(), [&] { result = runOnMainThread(&context, [&ran] { ran = true; }, &cancel) ? 1 : 0; });
    // msleep blocks the main thread without processing events, so the queued work cannot run
    // during these 50 ms.
    QThread::msleep(50);
    QCOMPARE(result.load(), -1);
    cancel.cancel();
    worker.wait();
    QCOMPARE(result.load(), 0);
    // Work given up while it was still queued never runs.
    QCoreApplication::processEvents();
    QVERIFY(!ran);
}

void TestBase::runOnMainThreadEndsWhenItsContextGoes()
{
    auto context = std::make_unique<QObject>();
    std::atomic<int> result{-1};
    ThreadOperation worker;
    QSemaphore posted;
    // The worker releases posted just before it calls runOnMainThread. The 20 ms sleep below gives
    // it time to queue the call before the context is deleted.
    worker.start(CancellationToken(), [&, target = context.get()] {
        posted.release();
        result = runOnMainThread(target, [] {}) ? 1 : 0;
    });
    posted.acquire();
    QThread::msleep(20);
    // The queued call goes with its context: the worker learns it and stops waiting.
    context.reset();
    worker.wait();
    // 0: the worker stopped waiting with a false result once the context went.
    QCOMPARE(result.load(), 0);
}

void TestBase::runOnMainThreadWaitsAfterAnEventLoopEnded()
{
    // One event loop has ended...
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    // exec runs until the zero-delay quit fires, so it returns almost at once, having run and
    // ended one event loop.
    QCoreApplication::exec();

    // ...and a later blocking hand-off still waits for its work, however long the main thread
    // takes to come to it.
    std::atomic<int> result{-1};
    std::atomic<int> runs{0};
    QObject context;
    ThreadOperation worker;
    worker.start(CancellationToken(), [&] { result = runOnMainThread(&context, [&runs] { ++runs; }) ? 1 : 0; });
    // Through the 200 ms sleep no loop runs, so the worker is still waiting. QTRY_VERIFY then
    // spins the loop, which lets the work run exactly once.
    QThread::msleep(200);
    QCOMPARE(result.load(), -1);
    QTRY_VERIFY(result.load() != -1);
    worker.wait();
    QCOMPARE(result.load(), 1);
    QCOMPARE(runs.load(), 1);
}

// The rows cover a match in the middle and one spanning the whole file, case sensitivity, a needle
// longer than the file, bytes that include zeros, and the empty cases. An empty file and an empty
// needle both give false.
void TestBase::fileContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("needle");
    QTest::addColumn<bool>("found");
    QTest::newRow("middle") << QByteArray("....EICAR....") << QByteArray("EICAR") << true;
    QTest::newRow("start and end") << QByteArray("EICAR") << QByteArray("EICAR") << true;
    QTest::newRow("case-sensitive") << QByteArray("....eicar....") << QByteArray("EICAR") << false;
    QTest::newRow("longer than the file") << QByteArray("EICA") << QByteArray("EICAR") << false;
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\x00\x02", 5) << QByteArray("\xff\x00\x02", 3) << true;
    QTest::newRow("empty file") << QByteArray() << QByteArray("x") << false;
    QTest::newRow("empty needle") << QByteArray("abc") << QByteArray() << false;
}

void TestBase::fileContent()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, needle);
    QFETCH(bool, found);
    MacTree tree;
    // tree.file writes the content to a new file and returns its path, which is what contains
    // takes.
    QCOMPARE(FileContent::contains(tree.file(u"f"_s, content), needle), found);
}

void TestBase::fileContentFindsSignaturesAcrossReads()
{
    MacTree tree;
    const QByteArray needle = "QUORVEX-TEST-MARKER";
    // Straddles the 1 MiB read boundary, and a second one far beyond it.
    QByteArray content(3 * 1024 * 1024, 'a');
    // The 19-byte marker runs from offset 1048569 to 1048587, so 7 of its bytes lie before the 1
    // MiB mark at 1048576 and 12 after it.
    content.replace(1024 * 1024 - 7, needle.size(), needle);
    QVERIFY(FileContent::contains(tree.file(u"big"_s, content), needle));

    // 2097155 bytes of filler, then the marker as the file's last 19 bytes, ending at 2097174,
    // beyond the second MiB.
    QByteArray tail(2 * 1024 * 1024 + 3, 'b');
    tail.append(needle);
    QVERIFY(FileContent::contains(tree.file(u"tail"_s, tail), needle));

    // The negative cases: a 3 MiB file without the marker, a folder, and a path with nothing
    // there.
    QVERIFY(!FileContent::contains(tree.file(u"none"_s, QByteArray(3 * 1024 * 1024, 'a')), needle));
    QVERIFY(!FileContent::contains(tree.dir(u"folder"_s), needle));
    QVERIFY(!FileContent::contains(tree.path(u"missing"_s), needle));
}

void TestBase::fileContentNeverOpensPipes()
{
    MacTree tree;
    const QString fifo = tree.path(u"pipe"_s);
    // Makes a named pipe that has no writer; mkfifo returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a pipe for reading would block until a writer comes.
    QVERIFY(!FileContent::contains(fifo, "x"));
}

void TestBase::fileContentTellsUnreadableFromAbsent()
{
    MacTree tree;
    // A stop is seen between blocks of a large file.
    const QString large = tree.file(u"large"_s, QByteArray(4 * 1024 * 1024, 'a').append("MARK"));
    const CancellationToken stopped;
    stopped.cancel();
    // With the token already cancelled, the search stops before it reaches the marker at the end
    // of the 4 MiB file and reports NotFound. Without a token, the same file gives Found.
    QCOMPARE(FileContent::search(large, "MARK", &stopped), FileContent::Match::NotFound);
    QCOMPARE(FileContent::search(large, "MARK"), FileContent::Match::Found);
    // An absent file is NotFound, not Unreadable; of these calls, only the permission case below
    // gives Unreadable.
    QCOMPARE(FileContent::search(tree.path(u"missing"_s), "MARK"), FileContent::Match::NotFound);

    // Root reads the file despite its empty permissions, so the Unreadable check cannot hold
    // there.
    if (::geteuid() == 0) {
        QSKIP("permissions do not hold for root");
    }
    const QString locked = tree.file(u"locked"_s, "MARK");
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    QCOMPARE(FileContent::search(locked, "MARK"), FileContent::Match::Unreadable);
    // Gives owner read and write back after the check.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// documentsFolder is the home plus /Documents. The second check requires the test run's home to
// lie under the temporary folder, so the folder named here is inside it.
void TestBase::documentsFolderIsInTheAccountsHome()
{
    QCOMPARE(SystemLocations::documentsFolder(), QDir::homePath() + u"/Documents"_s);
    QVERIFY(QDir::homePath().startsWith(QDir::tempPath()));
}
