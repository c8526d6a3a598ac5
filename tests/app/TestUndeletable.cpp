#include "TestUndeletable.h"

#include "app/ScanController.h"
#include "app/UndeletableItems.h"
#include "platform/DesktopTexts.h"
#include "platform/DesktopWorkspace.h"
#include "platform/SystemPasteboard.h"
#include "scan/ScanSession.h"
#include "support/PrivateBus.h"
#include "support/RemovalRun.h"
#include "support/ScanFixture.h"
#include "support/Undeletable.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QDBusConnection>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

void TestUndeletable::listedOnceAndRevealed()
{
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    FileManagerRecorder fileManager;
    QVERIFY(fileManager.registerOn(bus.connect(u"file-manager"_s)));
    DesktopWorkspace workspace(QString(), bus.connect(u"workspace"_s));
    SystemPasteboard pasteboard;

    ScanFixture fixture;
    const QString hidden = fixture.tree.file(u"Users/ana/.hidden"_s, "x");
    const QString inHidden = fixture.tree.file(u"Users/ana/.config/tool"_s, "x");
    const Undeletable first(hidden);
    const Undeletable second(inHidden);
    QVERIFY(first.isSet() && second.isSet());
    ScanSession session(fixture.context());
    ScanController controller(session, fixture.defaults);
    UndeletableItems view(session, controller, workspace, pasteboard);
    session.results().addResultRow(hidden + u":A"_s);
    session.results().addResultRow(inHidden + u":B"_s);
    // Two attempts: each path is in the undeletable list twice, and listed once.
    QVERIFY(removeAndWait(session).notice);
    QVERIFY(removeAndWait(session).notice);
    QCOMPARE(session.results().undeletablePaths().size(), 4);
    view.showItems();
    QCOMPARE(view.undeletablePaths(), (QStringList{hidden, inHidden}));
    QCOMPARE(view.rowCount(), 2);
    QCOMPARE(view.pathShown(1), u"/Users/ana/.config/tool"_s);
    QCOMPARE(view.pathShown(2), QString());
    QCOMPARE(controller.view(), ScanController::View::Undeletable);
    QVERIFY(!controller.undeletableNoticeShown());

    // A hidden item: the explanation first, the file manager only when asked again.
    QSignalSpy unhide(&view, &UndeletableItems::unhideWindowRequested);
    view.showInFileManager();
    QCOMPARE(unhide.size(), 0);
    view.setSelectedRow(0);
    view.showInFileManager();
    QCOMPARE(unhide.size(), 1);
    QCOMPARE(view.theFile(), hidden);
    view.hiddenFilesUnderstood();
    QTRY_COMPARE(fileManager.shown.size(), 1);
    QCOMPARE(fileManager.shown.first(), DesktopWorkspace::fileUrl(hidden));
    // The address carries the name's bytes as they are on disk.
    QCOMPARE(DesktopWorkspace::fileUrl(u"/a b/\\xFF\u00e9"_s), u"file:///a%20b/%FF%C3%A9"_s);
    // A hidden folder higher up does not hide the item itself.
    view.setSelectedRow(1);
    view.showInFileManager();
    QCOMPARE(unhide.size(), 1);
    QTRY_COMPARE(fileManager.shown.size(), 2);
    QCOMPARE(fileManager.shown.last(), DesktopWorkspace::fileUrl(inHidden));

    // Here a key of the file manager shows hidden files: nothing to copy, and that is said.
    QSignalSpy failed(&view, &UndeletableItems::actionFailed);
    view.copyCommand();
    QCOMPARE(failed.size(), 1);
    QVERIFY(view.copied().isEmpty());
    // Where a command does it, it lands on the clipboard as it is.
    SystemPasteboard().setString(DesktopTexts::showHiddenFilesCommand(DesktopTexts::System::MacOS));
    QCOMPARE(QGuiApplication::clipboard()->text(),
             u"defaults write com.apple.finder AppleShowAllFiles YES; killall Finder"_s);
    // The words of either desktop: the Mac's keys never appear on the other.
    QVERIFY(DesktopTexts::quitBrowser(u"Chrome"_s, true, DesktopTexts::System::MacOS).contains(u"CMD + Q (twice)"_s));
    QVERIFY(DesktopTexts::quitBrowser(u"Firefox"_s, false).contains(u"Ctrl+Q"_s));
    QVERIFY(!DesktopTexts::quitBrowser(u"Chrome"_s, true).contains(u"CMD"_s));
    QVERIFY(DesktopTexts::showHiddenFilesHowTo().contains(u"Ctrl+H"_s));
    QVERIFY(DesktopTexts::showHiddenFilesHowTo(DesktopTexts::System::MacOS).contains(u"terminal"_s));

    // Without a file manager, a program to open it with or a terminal, each says so.
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    DesktopWorkspace bare(QString(), QDBusConnection(u"none"_s));
    const Result shown = bare.selectFile(hidden, hidden);
    QVERIFY(!shown);
    QVERIFY2(shown.reason().startsWith(u"No file manager could be asked to show it"_s), qPrintable(shown.reason()));
    QVERIFY(!bare.openTerminal());
    QVERIFY(bare.openURL(QUrl(u"mailto:a@b.example"_s)).reason().startsWith(u"No mail program could be opened"_s));

    // An opener that starts and then fails (xdg-open exits 3 when it finds no program) is said
    // later, with what to open by hand.
    QFile failing(emptyPath.filePath(u"xdg-open"_s));
    QVERIFY(failing.open(QIODevice::WriteOnly));
    failing.write("#!/bin/sh\nexit 3\n");
    failing.close();
    QVERIFY(failing.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QStringList late;
    bare.setLateFailure([&late](const QString& reason) { late.append(reason); });
    QVERIFY(bare.openURL(QUrl(u"mailto:a@b.example"_s)));
    QTRY_COMPARE(late.size(), 1);
    QCOMPARE(late.first(), u"No mail program could be opened: xdg-open ended with status 3. Open a@b.example yourself."_s);
    QVERIFY(bare.selectFile(hidden, hidden));
    QTRY_COMPARE(late.size(), 2);
    QCOMPARE(late.last(), u"No file manager could show it: xdg-open ended with status 3. The item is at "_s + hidden);

    QSignalSpy review(&controller, &ScanController::reviewRequested);
    view.close();
    QCOMPARE(controller.view(), ScanController::View::Status);
    QCOMPARE(review.size(), 1);
}
