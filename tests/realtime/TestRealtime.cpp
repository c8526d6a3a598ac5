#include "TestRealtime.h"
#include "support/TestStore.h"
#include "database/DatabaseKeys.h"

#include "base/FileContent.h"
#include "database/ContainerSealer.h"
#include "database/DatabaseStore.h"
#include "realtime/FolderSettleWatcher.h"
#include "realtime/LiveDetection.h"
#include "appdata/AllowList.h"
#include "support/ScanFixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Callbacks of a watcher, with the time each came.
struct Calls {
    QElapsedTimer clock;
    QList<qint64> at;
    std::function<void()> callback()
    {
        return [this] { at.append(clock.elapsed()); };
    }
};

// The watchers' comparisons come every `tick` here (a second as shipped), so every time below is
// a number of ticks.
constexpr int tick = 300;
constexpr FolderSettleWatcher::Timing quick{tick, 10 * tick};

void waitFor(int milliseconds)
{
    QTest::qWait(milliseconds);
}

void installLiveList(const QByteArray& text)
{
    QDir().mkpath(testStore().liveFolder());
    QVERIFY(FileContent::writeAtomically(testStore().liveDatabase(),
                                         *ContainerSealer::seal(text, DatabaseKeys::lists())));
}

} // namespace

void TestRealtime::initTestCase()
{
    QVERIFY(testStore().installAtStartup().isEmpty());
}

void TestRealtime::oneCopyOneCallbackAfterTheFolderSettles()
{
    MacTree folder;
    Calls calls;
    auto watcher = FolderSettleWatcher::watch(folder.root(), calls.callback(), quick);
    QVERIFY(watcher);
    calls.clock.start();
    folder.file(u"copied.app"_s, "x");
    QTRY_COMPARE_WITH_TIMEOUT(calls.at.size(), 1, 15000);
    // Two stable comparisons a tick apart: not before two ticks.
    QVERIFY2(calls.at.first() >= 2 * tick - 10, qPrintable(QString::number(calls.at.first())));
    // One call for that copy: the next one is the next change's.
    folder.file(u"next.app"_s, "x");
    QTRY_COMPARE_WITH_TIMEOUT(calls.at.size(), 2, 15000);
    QVERIFY2(calls.at.last() - calls.at.first() >= 2 * tick, qPrintable(QString::number(calls.at.last())));
}

void TestRealtime::aLongCopyCallsBackWhenItsFirstEntrySettlesAndAfterItsEnd()
{
    MacTree folder;
    Calls calls;
    auto watcher = FolderSettleWatcher::watch(folder.root(), calls.callback(), quick);
    QVERIFY(watcher);
    calls.clock.start();
    // A copy that writes a new name every 0.4 tick for about three ticks.
    const int pause = tick * 2 / 5;
    for (int i = 0; i < 8; ++i) {
        folder.file(u"part%1"_s.arg(i), "x");
        waitFor(pause);
    }
    const qint64 lastName = calls.clock.elapsed() - pause;
    QTRY_COMPARE_WITH_TIMEOUT(calls.at.size(), 2, 15000);
    // The first entry, unchanged for two comparisons, is not held back by the names after it.
    QVERIFY2(calls.at.first() >= 2 * tick - 10 && calls.at.first() < lastName,
             qPrintable(QString::number(calls.at.first())));
    QVERIFY2(calls.at.last() >= lastName + tick, qPrintable(u"%1 %2"_s.arg(calls.at.last()).arg(lastName)));
    // Two calls for the copy: the next one is the next change's.
    folder.file(u"next"_s, "x");
    QTRY_COMPARE_WITH_TIMEOUT(calls.at.size(), 3, 15000);
}

void TestRealtime::endlessChangesHoldNothingBack()
{
    MacTree folder;
    const QString moving = folder.file(u"moving-0"_s, "x");
    Calls calls;
    auto watcher = FolderSettleWatcher::watch(folder.root(), calls.callback(), quick);
    QVERIFY(watcher);
    calls.clock.start();
    // Another entry renamed every 0.3 tick, for as long as the test runs.
    int renames = 0;
    QTimer churn;
    connect(&churn, &QTimer::timeout, &churn, [&] {
        const QString from = folder.path(u"moving-%1"_s.arg(renames));
        const QString to = folder.path(u"moving-%1"_s.arg(++renames));
        QVERIFY(QFile::rename(from, to));
    });
    churn.start(tick * 3 / 10);
    waitFor(tick);
    const qint64 appeared = calls.clock.elapsed();
    folder.file(u"Listed.app"_s, "x");
    // Reported once it has been unchanged for the settle time, whatever its neighbour does.
    QTRY_VERIFY_WITH_TIMEOUT(!calls.at.isEmpty(), 15000);
    QVERIFY2(calls.at.first() - appeared < 9 * tick / 2, qPrintable(QString::number(calls.at.first() - appeared)));
    // Changes that never settle are reported within the longest wait all the same.
    QTRY_COMPARE_WITH_TIMEOUT(calls.at.size(), 2, 15000);
    QVERIFY2(calls.at.last() - calls.at.first() <= quick.longestWaitMs + 3 * tick / 2,
             qPrintable(QString::number(calls.at.last() - calls.at.first())));
    churn.stop();
    Q_UNUSED(moving);
}

void TestRealtime::sameNamesAndAnEmptiedFolderStillCallBack()
{
    MacTree folder;
    const QString entry = folder.file(u"App.app"_s, "old");
    const QString other = folder.file(u"other"_s, "new");
    Calls calls;
    auto watcher = FolderSettleWatcher::watch(folder.root(), calls.callback(), quick);
    QVERIFY(watcher);
    calls.clock.start();
    // Replaced by another of the same name: the names are the same, the cycle still ends.
    QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(entry).constData()) == 0);
    folder.file(u"other"_s, "again");
    QTRY_COMPARE_WITH_TIMEOUT(calls.at.size(), 1, 15000);
    // Emptied: an empty listing counts as no difference, and the callback follows.
    QVERIFY(QFile::remove(entry));
    QVERIFY(QFile::remove(folder.path(u"other"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(calls.at.size(), 2, 15000);
}

void TestRealtime::startAndStopResults()
{
    QVERIFY(!FolderSettleWatcher::watch(u"/nonexistent/folder"_s, [] {}));
    MacTree folder;
    FolderSettleWatcher watcher(folder.root(), quick);
    QVERIFY(!watcher.stop());
    QVERIFY(watcher.start());
    QVERIFY(!watcher.start());
    QVERIFY(watcher.stop());
    QVERIFY(!watcher.stop());
    // Started again, it watches again.
    int calls = 0;
    watcher.callback = [&calls] { ++calls; };
    QVERIFY(watcher.start());
    folder.file(u"new"_s);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 15000);
}

void TestRealtime::aReleasedWatcherCallsNothing()
{
    MacTree folder;
    int calls = 0;
    // Released in the middle of a cycle, many times over.
    for (int round = 0; round < 10; ++round) {
        auto watcher = FolderSettleWatcher::watch(folder.root(), [&calls] { ++calls; }, quick);
        QVERIFY(watcher);
        folder.file(u"f%1"_s.arg(round));
        waitFor(round * tick / 30);
    }
    // Whatever the released ones still had under way would have come by now: a watcher made
    // after them sees its own change settle first.
    int later = 0;
    auto watcher = FolderSettleWatcher::watch(folder.root(), [&later] { ++later; }, quick);
    folder.file(u"last"_s);
    QTRY_COMPARE_WITH_TIMEOUT(later, 1, 15000);
    QCOMPARE(calls, 0);
}

void TestRealtime::listedApplicationsAreReported()
{
    ScanFixture fixture;
    fixture.tree.dir(u"Applications"_s);
    fixture.tree.dir(u"Applications/Present.app"_s);
    installLiveList("/Applications/Later.app\n/Applications/Present.app\n/Applications/Absent.app\n");
    LiveDetection live(fixture.context());
    live.setSettleTiming(quick);
    QSignalSpy detected(&live, &LiveDetection::detected);
    QSignalSpy changed(&live, &LiveDetection::presentChanged);
    live.startAtLaunch();
    QVERIFY(live.isOn());
    // What is there at the start is reported once.
    QTRY_COMPARE_WITH_TIMEOUT(detected.size(), 1, 15000);
    QCOMPARE(detected.at(0).at(0).toString(), fixture.tree.path(u"Applications/Present.app"_s));
    // A listed application copied in: it alone is reported; the one still there is not said again.
    fixture.tree.dir(u"Applications/Later.app/Contents"_s);
    QTRY_COMPARE_WITH_TIMEOUT(detected.size(), 2, 15000);
    QCOMPARE(detected.at(1).at(0).toString(), fixture.tree.path(u"Applications/Later.app"_s));
    QCOMPARE(live.presentApplications(), (QStringList{fixture.tree.path(u"Applications/Later.app"_s),
                                                      fixture.tree.path(u"Applications/Present.app"_s)}));
    // One goes: the set follows, nothing is reported.
    const qsizetype changes = changed.size();
    QVERIFY(QDir(fixture.tree.path(u"Applications/Present.app"_s)).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), changes + 1, 15000);
    QCOMPARE(live.presentApplications(), QStringList{fixture.tree.path(u"Applications/Later.app"_s)});
    QCOMPARE(detected.size(), 2);
    // It comes back: reported again.
    fixture.tree.dir(u"Applications/Present.app"_s);
    QTRY_COMPARE_WITH_TIMEOUT(detected.size(), 3, 15000);
    QCOMPARE(detected.at(2).at(0).toString(), fixture.tree.path(u"Applications/Present.app"_s));
    // Switched off, nothing is present any more.
    live.toggle();
    QVERIFY(live.presentApplications().isEmpty());
}

void TestRealtime::allowedApplicationsStayQuiet()
{
    ScanFixture fixture;
    const QString allowed = fixture.tree.file(u"Applications/Allowed.app/Contents/MacOS/Allowed"_s, "program");
    fixture.tree.dir(u"Applications/Other.app"_s);
    const ScannedTree tree(fixture.tree.root());
    AllowList list(fixture.data.path());
    QString problem;
    QVERIFY2(list.add(tree, fixture.tree.path(u"Applications/Allowed.app"_s), LiveDetection::threatName(), &problem),
             qPrintable(problem));
    // A file of the same name: not what was allowed (a folder), so reported.
    const QString replaced = fixture.tree.file(u"Applications/Replaced.app"_s, "program");
    QVERIFY(list.add(tree, replaced, QString(), &problem));
    QVERIFY(QFile::remove(replaced));
    fixture.tree.dir(u"Applications/Replaced.app"_s);

    LiveDetection live(fixture.context());
    live.setSettleTiming(quick);
    QSignalSpy detected(&live, &LiveDetection::detected);
    live.startAtLaunch();
    QVERIFY(live.isOn());
    live.reportListed({u"/Applications/Allowed.app"_s, u"/Applications/Other.app"_s, u"/Applications/Replaced.app"_s});
    QCOMPARE(detected.size(), 2);
    QCOMPARE(detected.at(0).at(0).toString(), fixture.tree.path(u"Applications/Other.app"_s));
    QCOMPARE(detected.at(1).at(0).toString(), fixture.tree.path(u"Applications/Replaced.app"_s));
    QVERIFY(QFileInfo::exists(allowed));
}

void TestRealtime::nothingIsReportedWhileOff()
{
    ScanFixture fixture;
    fixture.tree.dir(u"Applications"_s);
    installLiveList("/Applications/Listed.app\n");
    LiveDetection live(fixture.context());
    live.setSettleTiming(quick);
    QSignalSpy detected(&live, &LiveDetection::detected);
    live.startAtLaunch();
    live.toggle();
    QVERIFY(!live.isOn());
    fixture.tree.dir(u"Applications/Listed.app"_s);
    waitFor(7 * tick / 2);
    QCOMPARE(detected.size(), 0);
    // On again: the next change reports it.
    live.toggle();
    fixture.tree.file(u"Applications/.touch"_s);
    QTRY_COMPARE_WITH_TIMEOUT(detected.size(), 1, 15000);
}

void TestRealtime::linesAsTheyAreWritten()
{
    installLiveList("/Applications/A.app\r\n/\n\n/Applications/Spaced.app \n/Applications/B.app\x0b/Applications/C.app");
    ScanFixture fixture;
    fixture.tree.dir(u"Applications/Spaced.app"_s);
    fixture.tree.dir(u"Applications/B.app"_s);
    LiveDetection live(fixture.context());
    QCOMPARE(live.liveLines(),
             (QStringList{u"/Applications/A.app"_s, QString(), u"/"_s, QString(), u"/Applications/Spaced.app "_s,
                          u"/Applications/B.app"_s, u"/Applications/C.app"_s}));
    QSignalSpy detected(&live, &LiveDetection::detected);
    // The start checks what is already there. "/" is one character and skipped; the trailing
    // blank is part of the path.
    live.startAtLaunch();
    QTRY_COMPARE_WITH_TIMEOUT(detected.size(), 1, 15000);
    // A list that does not open is said, never a silent watch.
    QVERIFY(FileContent::writeAtomically(testStore().liveDatabase(), "not a container"));
    QString problem;
    QCOMPARE(live.liveLines(&problem), std::nullopt);
    QVERIFY2(problem.contains(testStore().liveDatabase()), qPrintable(problem));
    QSignalSpy unreadable(&live, &LiveDetection::listUnreadable);
    live.checkApplications();
    QVERIFY(unreadable.wait(5000));
    QVERIFY(live.problem().startsWith(u"The live-detection list cannot be opened: "_s));
    QCOMPARE(detected.size(), 1);
    QCOMPARE(detected.first().first().toString(), fixture.tree.path(u"Applications/B.app"_s));
}

void TestRealtime::noApplicationsFolderIsSaid()
{
    ScanFixture fixture;
    LiveDetection live(fixture.context());
    live.startAtLaunch();
    QVERIFY(!live.isOn());
    QVERIFY(!live.isOn());
    QVERIFY2(live.problem().startsWith(u"The applications folder cannot be watched: "_s),
             qPrintable(live.problem()));
}
