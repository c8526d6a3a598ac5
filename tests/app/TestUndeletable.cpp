#include "TestUndeletable.h"

#include "app/UndeletableItems.h"
#include "platform/DesktopWorkspace.h"
#include "platform/SystemPasteboard.h"
#include "scan/ScanSession.h"
#include "support/PrivateBus.h"
#include "support/RemovalRun.h"
#include "support/ScanFixture.h"
#include "support/Undeletable.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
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
    UndeletableItems view(session, workspace, pasteboard);
    session.addResultRow(hidden + u":A"_s);
    session.addResultRow(inHidden + u":B"_s);
    // Two attempts: each path is in the undeletable list twice, and listed once.
    QVERIFY(removeAndWait(session).notice);
    QVERIFY(removeAndWait(session).notice);
    QCOMPARE(session.undeletablePaths().size(), 4);
    view.showItems();
    QCOMPARE(view.undeletablePaths(), (QStringList{hidden, inHidden}));
    QCOMPARE(view.rowCount(), 2);
    QCOMPARE(view.cellText(u"fisierNeSters"_s, 1), inHidden);
    QCOMPARE(view.cellText(u"malware"_s, 1), QString());
    QCOMPARE(session.progress().view, ScanProgress::View::Undeletable);
    QVERIFY(!session.progress().undeletableNoticeShown);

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

    view.copyCommand();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             u"defaults write com.apple.finder AppleShowAllFiles YES; killall Finder"_s);
    QCOMPARE(view.copied(), u"OK!"_s);

    QSignalSpy review(&session, &ScanSession::reviewRequested);
    view.close();
    QCOMPARE(session.progress().view, ScanProgress::View::Status);
    QCOMPARE(review.size(), 1);
}
