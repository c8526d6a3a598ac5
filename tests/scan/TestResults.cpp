#include "TestResults.h"

#include "base/PathText.h"
#include "platform/FolderAccess.h"
#include "scan/ScanSession.h"
#include "support/RemovalRun.h"
#include "support/ScanFixture.h"
#include "support/Undeletable.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool runQuickScan(ScanSession& session)
{
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    session.startQuickScan();
    return ended.wait(20000) && ended.size() == 1;
}

// Three detections in the home folder, found by a quick scan; the second has a folder of its own, so
// that without root only it can be made undeletable (by making that folder read-only).
const QByteArray threeRules = "<virus name=\"One\"><item tipul=\"locatia\" undeSaCaut=\"home\">Library/one</item></virus>"
                              "<virus name=\"Two\"><item tipul=\"locatia\" undeSaCaut=\"home\">Library/stuck/two</item></virus>"
                              "<virus name=\"Three\"><item tipul=\"locatia\" undeSaCaut=\"home\">Library/three</item></virus>";

void addThree(ScanFixture& fixture)
{
    fixture.addFiles({u"Users/ana/Library/one=1"_s, u"Users/ana/Library/stuck/two=2"_s, u"Users/ana/Library/three=3"_s,
                      u"Users/ana/Library/keep=k"_s});
}

// The grant the scan recorded for the home folder is forgotten: the next access asks again.
void forgetHomeGrant(ScanFixture& fixture)
{
    QVERIFY(fixture.defaults->remove(FolderAccess::bookmarkKey(fixture.tree.path(u"Users/ana"_s))));
}

} // namespace

void TestResults::tableAndSelection()
{
    ScanFixture fixture;
    addThree(fixture);
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(threeRules));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.rowCount(), 3);
    // As the scanned system names it, not where the tree is on this disk.
    QCOMPARE(session.cellText(u"file"_s, 1), u"/Users/ana/Library/stuck/two"_s);
    QCOMPARE(session.cellText(u"malware"_s, 1), u"Two"_s);
    QCOMPARE(session.cellText(u"other"_s, 1), QString());
    QCOMPARE(session.cellText(u"file"_s, 3), QString());

    QVERIFY(!session.hasSelection());
    session.tableRowClicked(1);
    QCOMPARE(session.selectedPaths(), QStringList{fixture.tree.path(u"Users/ana/Library/stuck/two"_s)});
    QVERIFY(session.hasSelection());
    // No row, or one past the end: nothing changes.
    session.tableRowClicked(-1);
    session.tableRowClicked(3);
    QCOMPARE(session.selectedPaths().size(), 1);
    // The same row again deselects it and brings remove-all back.
    session.tableRowClicked(1);
    QVERIFY(session.selectedPaths().isEmpty());
    QVERIFY(!session.hasSelection());

    session.closeResults();
    QCOMPARE(session.progress().view, ScanProgress::View::Scan);
}

void TestResults::removeAllEndings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("alert");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QStringList>("left");

    const QStringList success{u"Malware was deleted"_s, u"We manage to delete all the malware we found"_s};
    QTest::newRow("everything removed") << u"removed"_s << success << false << QStringList{};
    QTest::newRow("one was gone already") << u"vanished"_s << success << false << QStringList{};
    QTest::newRow("one cannot be removed") << u"undeletable"_s << QStringList{} << true
                                           << QStringList{u"Users/ana/Library/stuck/two"_s};
    QTest::newRow("access refused")
        << u"refused"_s
        << QStringList{u"Malware was not deleted"_s,
                       u"Access was not granted (access to ROOT/Users/ana was not granted), so 3 detected items were "
                       "not removed."_s}
        << false << QStringList{u"Users/ana/Library/one"_s, u"Users/ana/Library/stuck/two"_s, u"Users/ana/Library/three"_s};
}

void TestResults::removeAllEndings()
{
    QFETCH(QString, ending);
    QFETCH(QStringList, alert);
    QFETCH(bool, notice);
    QFETCH(QStringList, left);

    ScanFixture fixture;
    addThree(fixture);
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(threeRules));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.pathsToRemove().size(), 3);

    std::unique_ptr<Undeletable> stuck;
    if (ending == u"undeletable"_s) {
        stuck = std::make_unique<Undeletable>(fixture.tree.path(u"Users/ana/Library/stuck/two"_s));
        QVERIFY(stuck->isSet());
    } else if (ending == u"vanished"_s) {
        QVERIFY(QFile::remove(fixture.tree.path(u"Users/ana/Library/stuck/two"_s)));
    } else if (ending == u"refused"_s) {
        forgetHomeGrant(fixture);
        fixture.prompt->answer = ScriptedAccessPrompt::Answer::Refuse;
    }
    QSignalSpy review(&session, &ScanSession::reviewRequested);
    const RemovalEnd end = removeAndWait(session);
    QVERIFY(end.finished);
    QCOMPARE(end.alert, fixture.rooted(alert));
    QCOMPARE(end.notice, notice);

    QStringList present;
    for (const QString& item : {u"Users/ana/Library/one"_s, u"Users/ana/Library/stuck/two"_s,
                                u"Users/ana/Library/three"_s}) {
        if (QFileInfo::exists(fixture.tree.path(item))) {
            present.append(item);
        }
    }
    QCOMPARE(present, left);
    QVERIFY(QFileInfo::exists(fixture.tree.path(u"Users/ana/Library/keep"_s)));

    const RemovalReport& report = session.lastRemoval();
    QCOMPARE(report.removed.size() + report.vanished.size() + report.undeletable.size() + report.notRemoved.size(), 3);
    QCOMPARE(report.vanished.size(), ending == u"vanished"_s ? 1 : 0);
    QCOMPARE(report.refused, ending == u"refused"_s);
    // What is still there after its removal was tried is the undeletable list, handed over.
    const QStringList undeletable =
        ending == u"undeletable"_s ? QStringList{fixture.tree.path(left.first())} : QStringList{};
    QCOMPARE(session.undeletablePaths(), undeletable);
    QCOMPARE(session.undeletableHandOver(), undeletable.join(u'\n'));
    QCOMPARE(session.progress().undeletableNoticeShown, notice);
    // The rows stay until the view is left.
    QCOMPARE(session.resultRows().size(), 3);

    // Only the success alert leads to the review sheet and the status view.
    session.removalAlertClosed();
    const bool success = end.alert == alert && alert.value(0) == u"Malware was deleted"_s;
    QCOMPARE(review.size(), success ? 1 : 0);
    QCOMPARE(session.progress().view, success ? ScanProgress::View::Status : ScanProgress::View::Results);
}

void TestResults::removalHandlesFoldersLinksAndTildes()
{
    // The quarantine's database is used on the removal's thread only.
    QTest::failOnWarning(QRegularExpression(u"does not belong to the calling thread"_s));
    ScanFixture fixture;
    MacTree outside;
    const QString precious = outside.file(u"folder/precious"_s, "x");
    fixture.addFiles({u"Users/ana/Library/bad/deep/payload=x"_s, u"Users/ana/Library/bad/.hidden=x"_s,
                      u"Users/ana/Downloads/file~1=x"_s, u"Users/ana/Downloads/file=x"_s,
                      u"Users/ana/Library/x/y=x"_s});
    QVERIFY(QFile::link(outside.path(u"folder"_s), fixture.tree.path(u"Users/ana/Library/link"_s)));
    const QByteArray strange = QFile::encodeName(fixture.tree.path(u"Users/ana/Downloads/"_s)) + "odd\xff";
    QCOMPARE(::close(::open(strange.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)), 0);

    ScanSession session(fixture.context());
    for (const QString& record : fixture.rooted({u"ROOT/Users/ana/Library/bad:Folder"_s,
                                                 u"ROOT/Users/ana/Library/link:Link"_s,
                                                 u"ROOT/Users/ana/Downloads/file~1:Tilde"_s,
                                                 u"ROOT/Users/ana/Library//x/y:Doubled"_s,
                                                 u"ROOT/Users/ana/Downloads/odd\\xFF:Bytes"_s})) {
        session.addResultRow(record);
    }
    const RemovalEnd end = removeAndWait(session);
    QVERIFY(end.finished);
    QCOMPARE(end.alert.value(0), u"Malware was deleted"_s);
    QCOMPARE(session.lastRemoval().removed.size(), 5);
    for (const QString& gone : {u"Users/ana/Library/bad"_s, u"Users/ana/Library/link"_s,
                                u"Users/ana/Downloads/file~1"_s, u"Users/ana/Library/x/y"_s}) {
        QVERIFY2(!QFileInfo(fixture.tree.path(gone)).isSymLink() && !QFileInfo::exists(fixture.tree.path(gone)),
                 qPrintable(gone));
    }
    QVERIFY(::access(strange.constData(), F_OK) != 0);
    // The link went as a link: its target and a name that only looks like the detection stay.
    QVERIFY(QFileInfo::exists(precious));
    QVERIFY(QFileInfo::exists(fixture.tree.path(u"Users/ana/Downloads/file"_s)));
    QVERIFY(QFileInfo::exists(fixture.tree.path(u"Users/ana/Library/x"_s)));

    // A home-relative path is the real home folder's; "~" anywhere else is part of a name.
    const QString home = fixture.tree.path(u"Users/ana"_s);
    const RemovalTarget fromHome = RemovalJob::normalised(u"~/Library//x"_s, home);
    QCOMPARE(fromHome.path, home + u"/Library/x"_s);
    QVERIFY(fromHome.homeRelative);
    const RemovalTarget named = RemovalJob::normalised(home + u"/a~b/~c"_s, home);
    QCOMPARE(named.path, home + u"/a~b/~c"_s);
    QVERIFY(!named.homeRelative);

    // Whatever a record names, the home folder, the folder of homes and the root stay.
    ScanSession forged(fixture.context());
    for (const QString& record : fixture.rooted({u"ROOT/Users/ana:Home"_s, u"ROOT/Users/ana/../ana/:Climbing"_s,
                                                 u"ROOT/Users:Homes"_s, u"ROOT/:Root"_s})) {
        forged.addResultRow(record);
    }
    QVERIFY(removeAndWait(forged).finished);
    QCOMPARE(forged.lastRemoval().removed, QStringList());
    QCOMPARE(forged.lastRemoval().undeletable.size(), 4);
    QVERIFY(QFileInfo::exists(fixture.tree.path(u"Users/ana/Downloads/file"_s)));
}

void TestResults::removeSelectedRemovesOnlyTheSelection()
{
    ScanFixture fixture;
    addThree(fixture);
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(threeRules));
    QVERIFY(runQuickScan(session));
    // The third row twice more and the first once: the first and the third stay selected.
    for (const qsizetype row : {0, 2, 2, 2}) {
        session.tableRowClicked(row);
    }
    QCOMPARE(session.selectedPaths().size(), 2);
    const qsizetype askedBefore = fixture.prompt->asked.size();
    const RemovalEnd end = removeAndWait(session, true);
    QVERIFY(end.finished);
    // One of the three remains: never said as if all had gone. It alone stays in the table.
    QCOMPARE(end.alert, (QStringList{u"Threats remain"_s, u"Removed 2 of 3; 1 remains."_s}));
    QCOMPARE(session.rowCount(), 1);
    QCOMPARE(session.cellText(u"file"_s, 0), u"/Users/ana/Library/stuck/two"_s);
    QCOMPARE(session.remainingThreats(), 1);
    QVERIFY(!session.hasSelection());
    QVERIFY(!QFileInfo::exists(fixture.tree.path(u"Users/ana/Library/one"_s)));
    QVERIFY(QFileInfo::exists(fixture.tree.path(u"Users/ana/Library/stuck/two"_s)));
    QVERIFY(!QFileInfo::exists(fixture.tree.path(u"Users/ana/Library/three"_s)));
    // Each path has its own access request; the grant the first one records serves the second.
    QCOMPARE(fixture.prompt->asked.size(), askedBefore + 1);
    QCOMPARE(session.lastRemoval().removed.size(), 2);

    // A refusal removes nothing of the selection and says so.
    session.tableRowClicked(0);
    forgetHomeGrant(fixture);
    fixture.prompt->answer = ScriptedAccessPrompt::Answer::Refuse;
    const RemovalEnd refused = removeAndWait(session, true);
    QVERIFY(refused.finished);
    QCOMPARE(refused.alert.value(0), u"Malware was not deleted"_s);
    QVERIFY(QFileInfo::exists(fixture.tree.path(u"Users/ana/Library/stuck/two"_s)));
}

void TestResults::oneRowPerItemUntilItGoes()
{
    // The engine and a rule both name one file: one row with both names (trimmed), though the
    // command line's rows keep one per record.
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Downloads/x=1"_s, u"Users/ana/Downloads/y=2"_s});
    ScanSession session(fixture.context());
    const QString x = fixture.tree.path(u"Users/ana/Downloads/x"_s);
    const QString y = fixture.tree.path(u"Users/ana/Downloads/y"_s);
    session.addEngineResultRow(x + u": Engine.Two "_s);
    session.addResultRow(fixture.tree.path(u"Users/ana//Downloads/x:Rule.One"_s));
    session.addResultRow(y + u":Rule.One"_s);
    session.addEngineResultRow(y + u": Rule.One"_s);
    QCOMPARE(session.resultRows().size(), 4);
    QCOMPARE(session.rowCount(), 2);
    QCOMPARE(session.cellText(u"malware"_s, 0), u"Engine.Two, Rule.One"_s);
    QCOMPARE(session.cellText(u"malware"_s, 1), u"Rule.One"_s);
    QCOMPARE(session.remainingThreats(), 2);

    // Removed behind the window's back: it leaves the results when they are looked at again.
    QVERIFY(QFile::remove(y));
    QVERIFY(session.forgetVanished());
    QCOMPARE(session.rowCount(), 1);
    QCOMPARE(session.remainingThreats(), 1);
    QVERIFY(!session.forgetVanished());

    // Removed once though named twice; nothing is left and the success alert says so.
    const RemovalEnd end = removeAndWait(session);
    QVERIFY(end.finished);
    QCOMPARE(end.alert.value(0), u"Malware was deleted"_s);
    QCOMPARE(session.lastRemoval().removed, QStringList{x});
    QCOMPARE(session.lastRemoval().vanished, QStringList());
    QCOMPARE(session.rowCount(), 0);
    QCOMPARE(session.remainingThreats(), 0);
}

void TestResults::exportWritesEachPathAsItsBytes()
{
    ScanFixture fixture;
    ScanSession session(fixture.context());
    for (const QString& record : {u"/Users/ana/a b:One"_s, u"/Users/ana/\u00e9t\u00e9:Two"_s, u"/Users/ana/x\\xFFy:Three"_s}) {
        session.addResultRow(record);
    }
    const QString destination = fixture.tree.path(u"log.txt"_s);
    QVERIFY(session.exportPaths(destination));
    QFile exported(destination);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QCOMPARE(exported.readAll(), QByteArray("/Users/ana/a b\n/Users/ana/\xc3\xa9t\xc3\xa9\n/Users/ana/x\xffy"));
    // A destination that cannot take it says why.
    const Result failed = session.exportPaths(fixture.tree.path(u"Users"_s));
    QVERIFY(!failed);
    QVERIFY(!failed.reason().isEmpty());
}

void TestResults::removalWaitsForNoScanAndEndsWithItsOwner()
{
    ScanFixture fixture;
    for (int i = 0; i < 300; ++i) {
        fixture.tree.file(u"Users/ana/Library/many/%1"_s.arg(i), "x");
    }
    // Torn down in the middle of removals, again and again: no hang, no crash.
    for (int round = 0; round < 20; ++round) {
        ScanSession session(fixture.context());
        session.addResultRow(fixture.tree.path(u"Users/ana/Library/many:Many"_s));
        QVERIFY(session.removeAll());
        // While it runs, neither a scan nor another removal starts.
        QSignalSpy refused(&session, &ScanSession::scanRefused);
        QVERIFY(!session.startQuickScan());
        QCOMPARE(refused.size(), 1);
        QVERIFY(!session.removeAll());
        if (round % 2 == 1) {
            QCoreApplication::processEvents();
        }
    }
    // Stopped: what was not reached is not called removed.
    fixture.tree.file(u"Users/ana/Library/many/last"_s, "x");
    ScanSession session(fixture.context());
    session.addResultRow(fixture.tree.path(u"Users/ana/Library/many:Many"_s));
    session.addResultRow(fixture.tree.path(u"Users/ana/Library/many/last:Last"_s));
    QSignalSpy finished(&session, &ScanSession::removalFinished);
    QVERIFY(session.removeAll());
    QVERIFY(session.stopRemoval());
    QVERIFY(finished.wait(20000));
    const RemovalReport& report = session.lastRemoval();
    QVERIFY(report.stopped);
    QCOMPARE(report.removed.size() + report.notRemoved.size() + report.undeletable.size(), 2);
    QVERIFY(!session.isRemoving());
    QVERIFY(session.progress().buttonsEnabled);
}
