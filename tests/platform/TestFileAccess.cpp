#include "TestFileAccess.h"

#include "base/MainThread.h"
#include "base/SystemLocations.h"
#include "base/ThreadOperation.h"
#include "base/UserDefaults.h"
#include "platform/AccessGrants.h"
#include "platform/AppSandboxFileAccess.h"
#include "support/MacTree.h"
#include "support/ScriptedAccessPrompt.h"

#include <QSettings>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<ScriptedAccessPrompt> installPrompt(ScriptedAccessPrompt::Answer answer,
                                                    const QString& folder = {})
{
    auto prompt = std::make_shared<ScriptedAccessPrompt>(answer, folder);
    AppSandboxFileAccess::setAccessPrompt(prompt);
    return prompt;
}

bool access(const QString& path, bool persist = true)
{
    return AppSandboxFileAccess::fileAccess()->accessFilePath(path, persist, {});
}

} // namespace

void TestFileAccess::init()
{
    QSettings(u"Quorvex"_s, u"Quorvex"_s).clear();
    AppSandboxFileAccess::setAccessPrompt(nullptr);
    SystemLocations::setRoot(QString());
    SystemLocations::setHomeDirectory(QString());
}

void TestFileAccess::panelEnablesOnlyThePathAndItsAncestors_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("the path") << u"/Users/ana/Library"_s << true;
    QTest::newRow("the path with a trailing slash") << u"/Users/ana/Library/"_s << true;
    QTest::newRow("parent") << u"/Users/ana"_s << true;
    QTest::newRow("root") << u"/"_s << true;
    QTest::newRow("below the path") << u"/Users/ana/Library/LaunchAgents"_s << false;
    QTest::newRow("sibling") << u"/Users/bob"_s << false;
    QTest::newRow("prefix of a name") << u"/Users/an"_s << false;
}

void TestFileAccess::panelEnablesOnlyThePathAndItsAncestors()
{
    QFETCH(QString, candidate);
    QFETCH(bool, enabled);
    const AppSandboxFileAccessOpenSavePanelDelegate delegate(QUrl::fromLocalFile(u"/Users/ana/Library"_s));
    QCOMPARE(delegate.panel(nullptr, QUrl::fromLocalFile(candidate)), enabled);
}

void TestFileAccess::bookmarkKeyIsTheFolderUrl()
{
    MacTree tree;
    const QString folder = tree.dir(u"Users/ana/Application Support"_s);
    QCOMPARE(AppSandboxFileAccess::bookmarkKey(folder),
             u"bd_file://"_s + tree.root() + u"/Users/ana/Application%20Support/"_s);
    QCOMPARE(AppSandboxFileAccess::bookmarkKey(tree.path(u"missing"_s)),
             u"bd_file://"_s + tree.root() + u"/missing"_s);
}

void TestFileAccess::grantOfAnAncestorCoversThePath()
{
    MacTree tree;
    const QString home = tree.dir(u"Users/ana"_s);
    tree.dir(u"Users/ana/Library/LaunchAgents"_s);
    const auto prompt = installPrompt(ScriptedAccessPrompt::Answer::AllowRequested);
    QVERIFY(access(home));
    QCOMPARE(prompt->asked.size(), 1);

    bool ran = false;
    QVERIFY(AppSandboxFileAccess::fileAccess()->accessFilePath(tree.path(u"Users/ana/Library/LaunchAgents"_s),
                                                               true, [&] { ran = true; }));
    QVERIFY(ran);
    QVERIFY(access(tree.path(u"Users/ana/not-yet-there/x"_s)));
    QCOMPARE(prompt->asked.size(), 1);

    QVERIFY(access(tree.dir(u"Users/bob"_s)));
    QCOMPARE(prompt->asked.size(), 2);
}

void TestFileAccess::askedOnceThenRemembered()
{
    MacTree tree;
    const QString folder = tree.dir(u"Users/ana"_s);
    const auto prompt = installPrompt(ScriptedAccessPrompt::Answer::AllowRequested);
    QVERIFY(access(folder));
    QVERIFY(access(folder));
    QCOMPARE(prompt->asked, QStringList{folder});
    QCOMPARE(prompt->lastTexts.title, u"Allow Access"_s);
    QCOMPARE(prompt->lastTexts.message,
             u"Quorvex needs to access this path to continue. Click Allow to continue."_s);
    QCOMPARE(prompt->lastTexts.prompt, u"Allow"_s);
    QCOMPARE(UserDefaults::dataForKey(AppSandboxFileAccess::bookmarkKey(folder)), folder.toUtf8());

    // Remembered across launches: a new prompt that would refuse is never asked.
    const auto refusing = installPrompt(ScriptedAccessPrompt::Answer::Refuse);
    QVERIFY(access(folder));
    QVERIFY(refusing->asked.isEmpty());
}

void TestFileAccess::notRememberedWithoutPersistence()
{
    MacTree tree;
    const QString folder = tree.dir(u"Users/ana"_s);
    const auto prompt = installPrompt(ScriptedAccessPrompt::Answer::AllowRequested);
    QVERIFY(access(folder, false));
    QVERIFY(access(folder, false));
    QCOMPARE(prompt->asked.size(), 2);
    QVERIFY(!UserDefaults::contains(AppSandboxFileAccess::bookmarkKey(folder)));
}

void TestFileAccess::refusalRunsNothing()
{
    MacTree tree;
    const QString folder = tree.dir(u"Users/ana"_s);
    const auto prompt = installPrompt(ScriptedAccessPrompt::Answer::Refuse);
    bool ran = false;
    QVERIFY(!AppSandboxFileAccess::fileAccess()->accessFilePath(tree.path(u"Users/ana/Library/x"_s), true,
                                                                [&] { ran = true; }));
    QVERIFY(!ran);
    // The chooser opens in the nearest folder that exists.
    QCOMPARE(prompt->startFolders, QStringList{folder});

    // No prompt at all refuses too.
    AppSandboxFileAccess::setAccessPrompt(nullptr);
    QVERIFY(!access(folder));
}

void TestFileAccess::chosenFolderMustBeThePathOrAnAncestor_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QString>("recorded");
    QTest::newRow("ancestor") << u"Users"_s << true << u"Users"_s;
    QTest::newRow("below the path") << u"Users/ana/Library"_s << false << QString();
    QTest::newRow("elsewhere") << u"Users/bob"_s << false << QString();
}

void TestFileAccess::chosenFolderMustBeThePathOrAnAncestor()
{
    QFETCH(QString, chosen);
    QFETCH(bool, granted);
    QFETCH(QString, recorded);
    MacTree tree;
    tree.dir(u"Users/ana/Library"_s);
    tree.dir(u"Users/bob"_s);
    installPrompt(ScriptedAccessPrompt::Answer::ChooseFolder, tree.path(chosen));
    QCOMPARE(access(tree.path(u"Users/ana"_s)), granted);
    if (granted) {
        QVERIFY(UserDefaults::contains(AppSandboxFileAccess::bookmarkKey(tree.path(recorded))));
    }
    QVERIFY(!UserDefaults::contains(AppSandboxFileAccess::bookmarkKey(tree.path(u"Users/ana"_s))));
}

void TestFileAccess::persistNeedsExistingAccess()
{
    MacTree tree;
    const QString home = tree.dir(u"Users/ana"_s);
    const QString library = tree.dir(u"Users/ana/Library"_s);
    QVERIFY(AppSandboxFileAccess::fileAccess()->persistPermissionPath(library).isEmpty());
    QVERIFY(!UserDefaults::contains(AppSandboxFileAccess::bookmarkKey(library)));

    installPrompt(ScriptedAccessPrompt::Answer::AllowRequested);
    QVERIFY(access(home));
    QCOMPARE(AppSandboxFileAccess::fileAccess()->persistPermissionPath(library), library.toUtf8());
    QVERIFY(UserDefaults::contains(AppSandboxFileAccess::bookmarkKey(library)));
}

void TestFileAccess::grantOfARemovedFolderAsksAgain()
{
    MacTree tree;
    const QString folder = tree.dir(u"Users/ana/Library"_s);
    const auto prompt = installPrompt(ScriptedAccessPrompt::Answer::AllowRequested);
    QVERIFY(access(folder));
    QVERIFY(QDir(folder).removeRecursively());
    tree.dir(u"Users/ana/Library"_s);
    QVERIFY(access(folder));
    QCOMPARE(prompt->asked.size(), 1);

    // A record whose folder is gone does not cover what lay below it...
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(access(tree.path(u"Users/ana/Library/x"_s)));
    QCOMPARE(prompt->asked.size(), 2);
    QVERIFY(UserDefaults::contains(AppSandboxFileAccess::bookmarkKey(tree.path(u"Users/ana/Library/x"_s))));

    // ...nor does it hide a grant further up.
    QVERIFY(access(tree.path(u"Users/ana"_s)));
    QCOMPARE(prompt->asked.size(), 3);
    QVERIFY(access(tree.path(u"Users/ana/Library/x/y"_s)));
    QCOMPARE(prompt->asked.size(), 3);
}

void TestFileAccess::runOnlyGrantsAreAskedOnceAndNeverStored()
{
    MacTree tree;
    const QString folder = tree.dir(u"Users/ana/Library"_s);
    const auto prompt = installPrompt(ScriptedAccessPrompt::Answer::AllowRequested);
    prompt->remember = false;
    QVERIFY(access(folder));
    QVERIFY(access(folder + u"/LaunchAgents"_s));
    QCOMPARE(prompt->asked.size(), 1);
    QVERIFY(!UserDefaults::contains(AppSandboxFileAccess::bookmarkKey(folder)));

    // The next run (a new prompt) asks again.
    const auto next = installPrompt(ScriptedAccessPrompt::Answer::Refuse);
    QVERIFY(!access(folder));
    QCOMPARE(next->asked.size(), 1);
}

void TestFileAccess::askedFromAWorkerThreadOnTheMainThread()
{
    MacTree tree;
    const QString folder = tree.dir(u"Users/ana"_s);
    struct MainThreadCheck : ScriptedAccessPrompt {
        bool onMain = false;
        std::optional<QString> askForAccess(const QString& requested, const QString& start,
                                            const AppSandboxFileAccessOpenSavePanelDelegate& delegate,
                                            const AccessPromptTexts& texts) override
        {
            onMain = isMainThread();
            return ScriptedAccessPrompt::askForAccess(requested, start, delegate, texts);
        }
    };
    const auto prompt = std::make_shared<MainThreadCheck>();
    AppSandboxFileAccess::setAccessPrompt(prompt);

    std::atomic<int> result{-1};
    ThreadOperation worker;
    worker.start([&] { result = access(folder) ? 1 : 0; });
    QTRY_COMPARE(result.load(), 1);
    worker.wait();
    QVERIFY(prompt->onMain);
}

void TestFileAccess::grantsFromTheAccessStep()
{
    MacTree tree;
    tree.dir(u"Users/ana"_s);
    tree.dir(u"Applications"_s);
    SystemLocations::setRoot(tree.root());
    SystemLocations::setHomeDirectory(u"/Users/ana/Library/Containers/com.quorvex/Data"_s);
    installPrompt(ScriptedAccessPrompt::Answer::AllowRequested);

    QCOMPARE(AccessGrants::homeFolder(), tree.path(u"Users/ana"_s));
    QVERIFY(AccessGrants::permiteHomeFolder());
    QVERIFY(AccessGrants::permiteApplications());
    QVERIFY(UserDefaults::contains(AppSandboxFileAccess::bookmarkKey(tree.path(u"Applications"_s))));
    QVERIFY(UserDefaults::stringForKey(u"permisWholeHDD"_s).isEmpty());

    QVERIFY(AccessGrants::permiteWhole());
    QCOMPARE(UserDefaults::stringForKey(u"permisWholeHDD"_s), u"Permis"_s);
    QVERIFY(UserDefaults::contains(AppSandboxFileAccess::bookmarkKey(tree.root())));

    installPrompt(ScriptedAccessPrompt::Answer::Refuse);
    SystemLocations::setHomeDirectory(u"/Users/nobody"_s);
    QSettings(u"Quorvex"_s, u"Quorvex"_s).clear();
    QVERIFY(!AccessGrants::permiteHomeFolder());
    SystemLocations::setRoot(QString());
    SystemLocations::setHomeDirectory(QString());
}
