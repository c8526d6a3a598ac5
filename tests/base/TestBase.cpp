#include "TestBase.h"

#include "base/FileContent.h"
#include "base/MainThread.h"
#include "base/SystemLocations.h"
#include "base/ThreadOperation.h"
#include "support/MacTree.h"

#include <QSemaphore>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

void TestBase::realHome_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"/Users/ana"_s << u"/Users/ana"_s;
    QTest::newRow("sandbox container") << u"/Users/ana/Library/Containers/x/Data"_s << u"/Users/ana"_s;
    QTest::newRow("not standardised") << u"/Users//ana/./Library/../Documents/"_s << u"/Users/ana"_s;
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
    SystemLocations::setRoot(root);
    QCOMPARE(SystemLocations::underRoot(path), expected);
    SystemLocations::setRoot(QString());
}

void TestBase::threadOperationDropsCallsWhileAlive()
{
    ThreadOperation operation;
    QSemaphore entered;
    QSemaphore release;
    std::atomic<int> runs{0};
    std::atomic<bool> sawItselfCurrent{false};
    const auto body = [&] {
        sawItselfCurrent = operation.isCurrent();
        ++runs;
        entered.release();
        release.acquire();
    };

    QVERIFY(!operation.isCurrent());
    QVERIFY(operation.start(body));
    entered.acquire();
    QVERIFY(operation.isRunning());
    QVERIFY(!operation.start(body));
    release.release();
    operation.wait();
    QVERIFY(!operation.isRunning());
    QVERIFY(sawItselfCurrent);

    QVERIFY(operation.start(body));
    entered.acquire();
    release.release();
    operation.wait();
    QCOMPARE(runs.load(), 2);
}

void TestBase::runOnMainThreadWaitsOrRunsInline()
{
    QObject context;
    bool ranInline = false;
    QVERIFY(runOnMainThread(&context, [&] { ranInline = isMainThread(); }));
    QVERIFY(ranInline);

    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    ThreadOperation worker;
    worker.start([&] { returned = runOnMainThread(&context, [&] { ranOnMain = isMainThread(); }); });
    QTRY_VERIFY(returned.load());
    worker.wait();
    QVERIFY(ranOnMain);
}

void TestBase::runOnMainThreadCanBeAbandoned()
{
    QObject context;
    std::atomic<bool> abandon{false};
    std::atomic<int> result{-1};
    ThreadOperation worker;
    // The main thread does not spin its loop here, so only the abandon flag can end the wait.
    worker.start([&] {
        result = runOnMainThread(
                     &context, [] {}, &abandon)
                     ? 1
                     : 0;
    });
    QThread::msleep(100);
    QCOMPARE(result.load(), -1);
    abandon = true;
    worker.wait();
    QCOMPARE(result.load(), 0);
}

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
    QCOMPARE(FileContent::contains(tree.file(u"f"_s, content), needle), found);
}

void TestBase::fileContentFindsSignaturesAcrossReads()
{
    MacTree tree;
    const QByteArray needle = "QUORVEX-TEST-MARKER";
    // Straddles the 1 MiB read boundary, and a second one far beyond it.
    QByteArray content(3 * 1024 * 1024, 'a');
    content.replace(1024 * 1024 - 7, needle.size(), needle);
    QVERIFY(FileContent::contains(tree.file(u"big"_s, content), needle));

    QByteArray tail(2 * 1024 * 1024 + 3, 'b');
    tail.append(needle);
    QVERIFY(FileContent::contains(tree.file(u"tail"_s, tail), needle));

    QVERIFY(!FileContent::contains(tree.file(u"none"_s, QByteArray(3 * 1024 * 1024, 'a')), needle));
    QVERIFY(!FileContent::contains(tree.dir(u"folder"_s), needle));
    QVERIFY(!FileContent::contains(tree.path(u"missing"_s), needle));
}

void TestBase::fileContentNeverOpensPipes()
{
    MacTree tree;
    const QString fifo = tree.path(u"pipe"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a pipe for reading would block until a writer comes.
    QVERIFY(!FileContent::contains(fifo, "x"));
}

void TestBase::documentsFolderIsInTheAccountsHome()
{
    QCOMPARE(SystemLocations::documentsFolder(), QDir::homePath() + u"/Documents"_s);
    QVERIFY(QDir::homePath().startsWith(QDir::tempPath()));
}
