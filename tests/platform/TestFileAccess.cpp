/*
 * Tests folder-access prompting and the remembered grants that let later requests skip the prompt.
 * Each test uses a ScanFixture holding a temporary tree, a defaults store and a scripted prompt
 * that answers and records every question. Granting a folder covers everything below it, including
 * paths that do not exist yet. A grant is recorded under the folder's bookmark key unless
 * persistence or remembering is off. Replacing the fixture's prompt stands for a new run of the
 * program, so what survives it is only what was recorded. Questions from worker threads are asked
 * on the main thread and are dropped if their scan is cancelled first.
 */
#include "TestFileAccess.h"

#include "base/MainThread.h"
#include "base/ThreadOperation.h"
#include "platform/AccessGrants.h"
#include "platform/FolderAccess.h"
#include "support/ScanFixture.h"

#include <QSemaphore>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Asks for access with an empty callback; by default a grant is also recorded.
bool access(const ScanFixture& fixture, const QString& path, bool persist = true)
{
    return FolderAccess::fileAccess(fixture.context())->accessFilePath(path, persist, {});
}

// A new prompt, as a new run of the program would bring.
std::shared_ptr<ScriptedAccessPrompt> answer(ScanFixture& fixture, ScriptedAccessPrompt::Answer answer,
                                             const QString& folder = {})
{
    // The returned pointer lets a test inspect this prompt after the fixture's own reference is
    // replaced or reset.
    fixture.prompt = std::make_shared<ScriptedAccessPrompt>(answer, folder);
    return fixture.prompt;
}

// True once a grant for exactly this folder is stored; a grant for an ancestor does not count.
bool recorded(const ScanFixture& fixture, const QString& folder)
{
    return fixture.defaults->contains(FolderAccess::bookmarkKey(folder));
}

} // namespace

void TestFileAccess::panelEnablesOnlyThePathAndItsAncestors_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("enabled");
    // The panel enables the requested path and each folder above it, so the user can pick a wider
    // grant but not a narrower or unrelated one.
    QTest::newRow("the path") << u"/Users/ana/Library"_s << true;
    QTest::newRow("the path with a trailing slash") << u"/Users/ana/Library/"_s << true;
    QTest::newRow("parent") << u"/Users/ana"_s << true;
    QTest::newRow("root") << u"/"_s << true;
    QTest::newRow("below the path") << u"/Users/ana/Library/LaunchAgents"_s << false;
    QTest::newRow("sibling") << u"/Users/bob"_s << false;
    // "/Users/an" is a prefix of the text but not a whole component of the path, so it is refused.
    QTest::newRow("prefix of a name") << u"/Users/an"_s << false;
}

void TestFileAccess::panelEnablesOnlyThePathAndItsAncestors()
{
    QFETCH(QString, candidate);
    QFETCH(bool, enabled);
    const AncestorFolderFilter delegate(QUrl::fromLocalFile(u"/Users/ana/Library"_s));
    QCOMPARE(delegate.panel(nullptr, QUrl::fromLocalFile(candidate)), enabled);
}

void TestFileAccess::bookmarkKeyIsTheFolderUrl()
{
    MacTree tree;
    const QString folder = tree.dir(u"Users/ana/Application Support"_s);
    QCOMPARE(FolderAccess::bookmarkKey(folder),
             u"bd_file://"_s + tree.root() + u"/Users/ana/Application%20Support/"_s);
    QCOMPARE(FolderAccess::bookmarkKey(tree.path(u"missing"_s)),
             u"bd_file://"_s + tree.root() + u"/missing"_s);
}

void TestFileAccess::grantOfAnAncestorCoversThePath()
{
    ScanFixture fixture;
    const QString home = fixture.tree.path(u"Users/ana"_s);
    fixture.tree.dir(u"Users/ana/Library/LaunchAgents"_s);
    QVERIFY(access(fixture, home));
    // The first request for the home folder asks once, and the fixture's default prompt grants it.
    QCOMPARE(fixture.prompt->asked.size(), 1);

    bool ran = false;
    QVERIFY(FolderAccess::fileAccess(fixture.context())
                ->accessFilePath(fixture.tree.path(u"Users/ana/Library/LaunchAgents"_s), true, [&] { ran = true; }));
    QVERIFY(ran);
    // Coverage does not need the path to exist: "not-yet-there" is below home and is granted
    // silently.
    QVERIFY(access(fixture, fixture.tree.path(u"Users/ana/not-yet-there/x"_s)));
    QCOMPARE(fixture.prompt->asked.size(), 1);

    // A folder beside the home folder, not below it, needs a second question.
    QVERIFY(access(fixture, fixture.tree.dir(u"Users/bob"_s)));
    QCOMPARE(fixture.prompt->asked.size(), 2);
}

void TestFileAccess::askedOnceThenRemembered()
{
    ScanFixture fixture;
    const QString folder = fixture.tree.path(u"Users/ana"_s);
    QVERIFY(access(fixture, folder));
    QVERIFY(access(fixture, folder));
    QCOMPARE(fixture.prompt->asked, QStringList{folder});
    QCOMPARE(fixture.prompt->lastTexts.title, u"Allow Access"_s);
    QCOMPARE(fixture.prompt->lastTexts.message,
             u"Quorvex needs to access this path to continue. Click Allow to continue."_s);
    QCOMPARE(fixture.prompt->lastTexts.prompt, u"Allow"_s);
    // Here the stored bookmark data is the folder's path in UTF-8.
    QCOMPARE(fixture.defaults->dataForKey(FolderAccess::bookmarkKey(folder)), folder.toUtf8());

    // Remembered across launches: a new prompt that would refuse is never asked.
    const auto refusing = answer(fixture, ScriptedAccessPrompt::Answer::Refuse);
    QVERIFY(access(fixture, folder));
    QVERIFY(refusing->asked.isEmpty());
}

void TestFileAccess::notRememberedWithoutPersistence()
{
    ScanFixture fixture;
    const QString folder = fixture.tree.path(u"Users/ana"_s);
    QVERIFY(access(fixture, folder, false));
    QVERIFY(access(fixture, folder, false));
    // With persistence off, every request asks again, because nothing stands between requests.
    QCOMPARE(fixture.prompt->asked.size(), 2);
    QVERIFY(!recorded(fixture, folder));
}

void TestFileAccess::refusalRunsNothing()
{
    ScanFixture fixture;
    const QString folder = fixture.tree.path(u"Users/ana"_s);
    answer(fixture, ScriptedAccessPrompt::Answer::Refuse);
    bool ran = false;
    const auto refused = FolderAccess::fileAccess(fixture.context());
    // The callback must run only when access is granted.
    QVERIFY(!refused->accessFilePath(fixture.tree.path(u"Users/ana/Library/x"_s), true, [&] { ran = true; }));
    QVERIFY(!ran);
    // A refused request leaves a reason behind in lastProblem.
    QVERIFY(refused->lastProblem().contains(u"not granted"_s));
    // The chooser opens in the nearest folder that exists.
    QCOMPARE(fixture.prompt->startFolders, QStringList{folder});

    // No prompt at all refuses too.
    fixture.prompt.reset();
    QVERIFY(!access(fixture, folder));
}

void TestFileAccess::chosenFolderMustBeThePathOrAnAncestor_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QString>("recorded");
    // Choosing an ancestor grants the request, and the grant is stored under the chosen folder,
    // not under the requested one.
    QTest::newRow("ancestor") << u"Users"_s << true << u"Users"_s;
    QTest::newRow("below the path") << u"Users/ana/Library"_s << false << QString();
    QTest::newRow("elsewhere") << u"Users/bob"_s << false << QString();
}

void TestFileAccess::chosenFolderMustBeThePathOrAnAncestor()
{
    QFETCH(QString, chosen);
    QFETCH(bool, granted);
    QFETCH(QString, recorded);
    ScanFixture fixture;
    fixture.tree.dir(u"Users/ana/Library"_s);
    fixture.tree.dir(u"Users/bob"_s);
    answer(fixture, ScriptedAccessPrompt::Answer::ChooseFolder, fixture.tree.path(chosen));
    QCOMPARE(access(fixture, fixture.tree.path(u"Users/ana"_s)), granted);
    if (granted) {
        // The leading :: reaches the helper function, which the local QString named recorded
        // hides.
        QVERIFY(::recorded(fixture, fixture.tree.path(recorded)));
    }
    // In no row is the requested folder stored under its own key.
    QVERIFY(!::recorded(fixture, fixture.tree.path(u"Users/ana"_s)));
}

void TestFileAccess::persistNeedsExistingAccess()
{
    ScanFixture fixture;
    const QString home = fixture.tree.path(u"Users/ana"_s);
    const QString library = fixture.tree.dir(u"Users/ana/Library"_s);
    // Persisting a path not yet covered by a grant returns empty data and stores nothing; it never
    // prompts.
    QVERIFY(FolderAccess::fileAccess(fixture.context())->persistPermissionPath(library).isEmpty());
    QVERIFY(!recorded(fixture, library));

    QVERIFY(access(fixture, home));
    // Once home is granted, the folder below it can be persisted, and its bookmark data is
    // returned.
    QCOMPARE(FolderAccess::fileAccess(fixture.context())->persistPermissionPath(library), library.toUtf8());
    QVERIFY(recorded(fixture, library));
}

void TestFileAccess::grantOfARemovedFolderAsksAgain()
{
    ScanFixture fixture;
    const QString folder = fixture.tree.dir(u"Users/ana/Library"_s);
    QVERIFY(access(fixture, folder));
    QVERIFY(QDir(folder).removeRecursively());
    fixture.tree.dir(u"Users/ana/Library"_s);
    // The recorded key still names a folder that exists again, so no new question is asked.
    QVERIFY(access(fixture, folder));
    QCOMPARE(fixture.prompt->asked.size(), 1);

    // A record whose folder is gone does not cover what lay below it...
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(access(fixture, fixture.tree.path(u"Users/ana/Library/x"_s)));
    QCOMPARE(fixture.prompt->asked.size(), 2);
    // The new grant is stored under the requested path even though that path does not exist.
    QVERIFY(recorded(fixture, fixture.tree.path(u"Users/ana/Library/x"_s)));

    // ...nor does it hide a grant further up.
    QVERIFY(access(fixture, fixture.tree.path(u"Users/ana"_s)));
    QCOMPARE(fixture.prompt->asked.size(), 3);
    // The home grant covers y below x without asking.
    QVERIFY(access(fixture, fixture.tree.path(u"Users/ana/Library/x/y"_s)));
    QCOMPARE(fixture.prompt->asked.size(), 3);
}

void TestFileAccess::runOnlyGrantsAreAskedOnceAndNeverStored()
{
    ScanFixture fixture;
    const QString folder = fixture.tree.dir(u"Users/ana/Library"_s);
    // The user allows access for this run only: the grant covers later requests but is not stored.
    fixture.prompt->remember = false;
    QVERIFY(access(fixture, folder));
    QVERIFY(access(fixture, folder + u"/LaunchAgents"_s));
    QCOMPARE(fixture.prompt->asked.size(), 1);
    QVERIFY(!recorded(fixture, folder));

    // The next run (a new prompt) asks again.
    const auto next = answer(fixture, ScriptedAccessPrompt::Answer::Refuse);
    // The new prompt refuses, showing that the run-only grant did not survive into the next run.
    QVERIFY(!access(fixture, folder));
    QCOMPARE(next->asked.size(), 1);
}

void TestFileAccess::askedFromAWorkerThreadOnTheMainThread()
{
    ScanFixture fixture;
    const QString folder = fixture.tree.path(u"Users/ana"_s);
    struct MainThreadCheck : ScriptedAccessPrompt {
        bool onMain = false;
        std::optional<QString> askForAccess(const QString& requested, const QString& start,
                                            const AncestorFolderFilter& delegate,
                                            const AccessPromptTexts& texts) override
        {
            // Records which thread the question reached before letting the scripted prompt answer
            // it.
            onMain = isMainThread();
            return ScriptedAccessPrompt::askForAccess(requested, start, delegate, texts);
        }
    };
    const auto prompt = std::make_shared<MainThreadCheck>();
    fixture.prompt = prompt;

    std::atomic<int> result{-1};
    ThreadOperation worker;
    worker.start(CancellationToken(), [&] { result = access(fixture, folder) ? 1 : 0; });
    // QTRY_COMPARE spins the event loop while it waits, which lets the main thread serve the
    // worker's question; a plain blocking wait would leave the worker stuck.
    QTRY_COMPARE(result.load(), 1);
    worker.wait();
    QVERIFY(prompt->onMain);
}

void TestFileAccess::aPendingQuestionEndsWithItsScan()
{
    // A worker waits for a question the main thread has not come to; its scan is stopped. The
    // worker returns without access, and the question is never asked.
    for (int round = 0; round < 200; ++round) {
        ScanFixture fixture;
        const CancellationToken cancel;
        std::atomic<int> result{-1};
        QSemaphore asking;
        ThreadOperation worker;
        worker.start(cancel, [&] {
            // Released before the request starts, so the main thread cancels only once the worker
            // is running.
            asking.release();
            // The cancellation token given here ties the pending question to this scan.
            result = FolderAccess::fileAccess(fixture.context(), cancel)
                             ->accessFilePath(fixture.tree.path(u"Users/ana"_s), true, {})
                         ? 1
                         : 0;
        });
        asking.acquire();
        // The delay grows by 100 microseconds per round and restarts every 50 rounds, from 0 to
        // 4900, so cancellation meets the request at varied points.
        QThread::usleep(static_cast<unsigned long>((round % 50) * 100));
        cancel.cancel();
        worker.wait();
        QCOMPARE(result.load(), 0);
        // Delivers any question still queued, so an empty asked list shows the question was
        // dropped rather than merely delayed.
        QCoreApplication::processEvents();
        QVERIFY(fixture.prompt->asked.isEmpty());
    }
}

void TestFileAccess::grantsFromTheAccessStep()
{
    ScanFixture fixture;
    fixture.tree.dir(u"Applications"_s);
    // A sandbox container path: the home folder in use is expected to be the tree's Users/ana
    // above it.
    fixture.homeDirectory = u"/Users/ana/Library/Containers/com.quorvex/Data"_s;
    AccessGrants grants(fixture.context());

    QCOMPARE(grants.homeFolder(), fixture.tree.path(u"Users/ana"_s));
    QVERIFY(grants.grantHomeFolder());
    QVERIFY(grants.grantApplications());
    QVERIFY(recorded(fixture, fixture.tree.path(u"Applications"_s)));
    // Granting home and Applications leaves the whole-disk marker unset.
    QVERIFY(fixture.defaults->stringForKey(u"permisWholeHDD"_s).isEmpty());

    QVERIFY(grants.grantWholeDisk());
    // Only the whole-disk grant sets the marker, and it records the tree root.
    QCOMPARE(fixture.defaults->stringForKey(u"permisWholeHDD"_s), u"Permis"_s);
    QVERIFY(recorded(fixture, fixture.tree.root()));
}

void TestFileAccess::failedGrantsSayWhy_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("reason");
    // A refused prompt and a missing home folder fail with different reasons.
    QTest::newRow("refused") << u"/Users/ana"_s << true << u"home folder (access to"_s;
    QTest::newRow("no such home") << u"/Users/nobody"_s << false << u"/Users/nobody is not a folder"_s;
}

void TestFileAccess::failedGrantsSayWhy()
{
    QFETCH(QString, home);
    QFETCH(bool, refuse);
    QFETCH(QString, reason);
    ScanFixture fixture;
    fixture.homeDirectory = home;
    if (refuse) {
        answer(fixture, ScriptedAccessPrompt::Answer::Refuse);
    }
    const Result granted = AccessGrants(fixture.context()).grantHomeFolder();
    QVERIFY(!granted);
    QVERIFY2(granted.reason().contains(reason), qPrintable(granted.reason()));
    // Neither failure stores a grant for the home folder.
    QVERIFY(!recorded(fixture, fixture.tree.path(u"Users/ana"_s)));
}
