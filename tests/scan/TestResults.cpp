#include "TestResults.h"
#include "ScanTests.h"

#include "base/PathText.h"
#include "platform/FolderAccess.h"
#include "appdata/AllowList.h"
#include "appdata/ScanHistory.h"
#include "scan/RemainingThreats.h"
#include "scan/ScanSession.h"
#include "support/RemovalRun.h"
#include "support/ScanFixture.h"
#include "support/Undeletable.h"
#include "support/MacTree.h"
#include "quarantine/QuarantineStore.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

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
    QCOMPARE(session.results().rowCount(), 3);
    // As the scanned system names it, not where the tree is on this disk.
    const DetectedItem second = session.results().detectedItems().at(1);
    QCOMPARE(session.results().shownPath(second.path), u"/Users/ana/Library/stuck/two"_s);
    QCOMPARE(second.threats, QStringList{u"Two"_s});

    QVERIFY(!session.results().hasSelection());
    session.results().tableRowClicked(1);
    QCOMPARE(session.results().selectedPaths(), QStringList{fixture.tree.path(u"Users/ana/Library/stuck/two"_s)});
    QVERIFY(session.results().hasSelection());
    // No row, or one past the end: nothing changes.
    session.results().tableRowClicked(-1);
    session.results().tableRowClicked(3);
    QCOMPARE(session.results().selectedPaths().size(), 1);
    // The same row again deselects it and brings remove-all back.
    session.results().tableRowClicked(1);
    QVERIFY(session.results().selectedPaths().isEmpty());
    QVERIFY(!session.results().hasSelection());
}

void TestResults::removeAllEndings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("alert");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QStringList>("left");

    // Said as it went: into the quarantine, to be restored from there.
    QTest::newRow("everything removed")
        << u"removed"_s
        << QStringList{u"Moved into the quarantine"_s, u"3 items moved into the quarantine — restore them from Quarantine."_s}
        << false << QStringList{};
    QTest::newRow("one was gone already")
        << u"vanished"_s
        << QStringList{u"Moved into the quarantine"_s,
                       u"2 items moved into the quarantine — restore them from Quarantine. 1 item was gone already."_s}
        << false << QStringList{};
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
    // Made undeletable before the scan: marking it so changes it (its status time), and what
    // changed since the scan is left alone for another reason.
    std::unique_ptr<Undeletable> stuck;
    if (ending == u"undeletable"_s) {
        stuck = std::make_unique<Undeletable>(fixture.tree.path(u"Users/ana/Library/stuck/two"_s));
        QVERIFY(stuck->isSet());
    }
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(threeRules));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.results().pathsToRemove().size(), 3);

    if (ending == u"vanished"_s) {
        QVERIFY(QFile::remove(fixture.tree.path(u"Users/ana/Library/stuck/two"_s)));
    } else if (ending == u"refused"_s) {
        forgetHomeGrant(fixture);
        fixture.prompt->answer = ScriptedAccessPrompt::Answer::Refuse;
    }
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

    const RemovalReport& report = session.results().lastRemoval();
    QCOMPARE(report.removed.size() + report.vanished.size() + report.undeletable.size() + report.notRemoved.size(), 3);
    QCOMPARE(report.vanished.size(), ending == u"vanished"_s ? 1 : 0);
    QCOMPARE(report.refused, ending == u"refused"_s);
    // What is still there after its removal was tried is the undeletable list, handed over.
    const QStringList undeletable =
        ending == u"undeletable"_s ? QStringList{fixture.tree.path(left.first())} : QStringList{};
    QCOMPARE(session.results().undeletablePaths(), undeletable);
    // The rows stay until the view is left.
    QCOMPARE(session.results().resultRows().size(), 3);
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
        session.results().addResultRow(record);
    }
    const RemovalEnd end = removeAndWait(session);
    QVERIFY(end.finished);
    QCOMPARE(end.alert.value(0), u"Moved into the quarantine"_s);
    QCOMPARE(session.results().lastRemoval().removed.size(), 5);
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
        forged.results().addResultRow(record);
    }
    QVERIFY(removeAndWait(forged).finished);
    QCOMPARE(forged.results().lastRemoval().removed, QStringList());
    QCOMPARE(forged.results().lastRemoval().undeletable.size(), 4);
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
        session.results().tableRowClicked(row);
    }
    QCOMPARE(session.results().selectedPaths().size(), 2);
    const qsizetype askedBefore = fixture.prompt->asked.size();
    const RemovalEnd end = removeAndWait(session, true);
    QVERIFY(end.finished);
    // One of the three remains: never said as if all had gone. It alone stays in the table.
    QCOMPARE(end.alert, (QStringList{u"Threats remain"_s, u"Removed 2 of 3; 1 remains."_s}));
    QCOMPARE(session.results().rowCount(), 1);
    QCOMPARE(session.results().shownPath(session.results().detectedItems().at(0).path), u"/Users/ana/Library/stuck/two"_s);
    QCOMPARE(session.results().remainingThreats(), 1);
    QVERIFY(!session.results().hasSelection());
    QVERIFY(!QFileInfo::exists(fixture.tree.path(u"Users/ana/Library/one"_s)));
    QVERIFY(QFileInfo::exists(fixture.tree.path(u"Users/ana/Library/stuck/two"_s)));
    QVERIFY(!QFileInfo::exists(fixture.tree.path(u"Users/ana/Library/three"_s)));
    // Each path has its own access request; the grant the first one records serves the second.
    QCOMPARE(fixture.prompt->asked.size(), askedBefore + 1);
    QCOMPARE(session.results().lastRemoval().removed.size(), 2);

    // A refusal removes nothing of the selection and says so.
    session.results().tableRowClicked(0);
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
    session.results().addEngineResultRow(x + u": Engine.Two "_s);
    session.results().addResultRow(fixture.tree.path(u"Users/ana//Downloads/x:Rule.One"_s));
    session.results().addResultRow(y + u":Rule.One"_s);
    session.results().addEngineResultRow(y + u": Rule.One"_s);
    QCOMPARE(session.results().resultRows().size(), 4);
    QCOMPARE(session.results().rowCount(), 2);
    QCOMPARE(session.results().detectedItems().at(0).threats, (QStringList{u"Engine.Two"_s, u"Rule.One"_s}));
    QCOMPARE(session.results().detectedItems().at(1).threats, QStringList{u"Rule.One"_s});
    QCOMPARE(session.results().remainingThreats(), 2);

    // Removed behind the window's back: it leaves the results when they are looked at again.
    QVERIFY(QFile::remove(y));
    QVERIFY(session.results().forgetVanished());
    QCOMPARE(session.results().rowCount(), 1);
    QCOMPARE(session.results().remainingThreats(), 1);
    QVERIFY(!session.results().forgetVanished());

    // Removed once though named twice; nothing is left and the success alert says so.
    const RemovalEnd end = removeAndWait(session);
    QVERIFY(end.finished);
    QCOMPARE(end.alert.value(0), u"Moved into the quarantine"_s);
    QCOMPARE(session.results().lastRemoval().removed, QStringList{x});
    QCOMPARE(session.results().lastRemoval().vanished, QStringList());
    QCOMPARE(session.results().rowCount(), 0);
    QCOMPARE(session.results().remainingThreats(), 0);
}

void TestResults::exportWritesEachPathAsItsBytes()
{
    ScanFixture fixture;
    ScanSession session(fixture.context());
    for (const QString& record : {u"/Users/ana/a b:One"_s, u"/Users/ana/\u00e9t\u00e9:Two"_s, u"/Users/ana/x\\xFFy:Three"_s}) {
        session.results().addResultRow(record);
    }
    const QString destination = fixture.tree.path(u"log.txt"_s);
    QVERIFY(session.results().exportPaths(destination));
    QFile exported(destination);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QCOMPARE(exported.readAll(), QByteArray("/Users/ana/a b\n/Users/ana/\xc3\xa9t\xc3\xa9\n/Users/ana/x\xffy\n"));
    // A destination that cannot take it says why.
    const Result failed = session.results().exportPaths(fixture.tree.path(u"Users"_s));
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
        session.results().addResultRow(fixture.tree.path(u"Users/ana/Library/many:Many"_s));
        QVERIFY(session.results().removeAll());
        // While it runs, neither a scan nor another removal starts.
        QSignalSpy refused(&session, &ScanSession::scanRefused);
        QVERIFY(!session.startQuickScan());
        QCOMPARE(refused.size(), 1);
        QVERIFY(!session.results().removeAll());
        if (round % 2 == 1) {
            QCoreApplication::processEvents();
        }
    }
    // Stopped: what was not reached is not called removed.
    fixture.tree.file(u"Users/ana/Library/many/last"_s, "x");
    ScanSession session(fixture.context());
    session.results().addResultRow(fixture.tree.path(u"Users/ana/Library/many:Many"_s));
    session.results().addResultRow(fixture.tree.path(u"Users/ana/Library/many/last:Last"_s));
    QSignalSpy finished(&session, &ScanSession::removalFinished);
    QVERIFY(session.results().removeAll());
    QVERIFY(session.results().stopRemoval());
    QVERIFY(finished.wait(20000));
    const RemovalReport& report = session.results().lastRemoval();
    QVERIFY(report.stopped);
    QCOMPARE(report.removed.size() + report.notRemoved.size() + report.undeletable.size(), 2);
    QVERIFY(!session.results().isRemoving());
    QVERIFY(session.progress().buttonsEnabled);
}

void TestResults::removalLeavesWhatChangedSinceTheScan_data()
{
    QTest::addColumn<QString>("swap");
    QTest::addColumn<bool>("permanently");
    for (const bool permanently : {false, true}) {
        const char* how = permanently ? "deleted for good" : "quarantined";
        QTest::addRow("a folder on the way swapped for a link, %s", how) << u"folder"_s << permanently;
        QTest::addRow("the home's Library swapped for a link, %s", how) << u"library"_s << permanently;
        QTest::addRow("the item swapped for another file, %s", how) << u"item"_s << permanently;
    }
}

void TestResults::removalLeavesWhatChangedSinceTheScan()
{
    QFETCH(QString, swap);
    QFETCH(bool, permanently);
    // Between the scan and the removal, someone who can write in the scanned folders swaps what
    // was found: the removal leaves what is there now, names it, and reaches nothing outside.
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Library/stuck/two=malware"_s});
    MacTree elsewhere;
    const QString victim = elsewhere.file(u"stuck/two"_s, "root's own file");
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(
        "<virus name=\"Two\"><item tipul=\"locatia\" undeSaCaut=\"home\">Library/stuck/two</item></virus>"));
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.results().pathsToRemove().size(), 1);
    const QString found = fixture.tree.path(u"Users/ana/Library/stuck/two"_s);
    if (swap == u"item"_s) {
        QVERIFY(QFile::remove(found));
        fixture.addFiles({u"Users/ana/Library/stuck/two=something else"_s});
    } else {
        const QString folder = fixture.tree.path(swap == u"folder"_s ? u"Users/ana/Library/stuck"_s : u"Users/ana/Library"_s);
        QVERIFY(QDir().rename(folder, folder + u".moved"_s));
        QVERIFY(QFile::link(swap == u"folder"_s ? elsewhere.path(u"stuck"_s) : elsewhere.root(), folder));
    }
    session.results().setPermanentRemoval(permanently);
    const RemovalEnd end = removeAndWait(session);
    QVERIFY(end.finished);
    QCOMPARE(session.results().lastRemoval().changed, QStringList{found});
    QVERIFY(session.results().lastRemoval().removed.isEmpty());
    QCOMPARE(end.alert.value(0), u"Threats remain"_s);
    QVERIFY2(end.alert.value(1).contains(u"changed since the scan"_s), qPrintable(end.alert.value(1)));
    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("root's own file"));
    // Nothing was kept in the quarantine either.
    QuarantineStore store(fixture.context().process.applicationDataFolder);
    QString problem;
    QCOMPARE(store.entries(&problem).value_or(QList<QuarantineEntry>{{}}).size(), 0);
}

void TestResults::exportNeverWritesThroughAnotherAccountsLink()
{
    ScanFixture fixture;
    ScanSession session(fixture.context());
    // A name with a line break makes no line of its own.
    session.results().addResultRow(u"/Users/ana/q\n/Users/ana/bob.com:One"_s);
    session.results().addResultRow(u"/Users/ana/plain:Two"_s);
    const QString destination = fixture.tree.path(u"log.txt"_s);
    QVERIFY(session.results().exportPaths(destination));
    QFile exported(destination);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QCOMPARE(exported.readAll(), QByteArray("/Users/ana/q\\x0A/Users/ana/bob.com\n/Users/ana/plain\n"));

    // A link of one's own is followed into one's own file, which is written in place.
    MacTree shared;
    const QString mine = shared.file(u"mine.txt"_s, "old");
    QVERIFY(QFile::link(mine, shared.path(u"link"_s)));
    QVERIFY(session.results().exportPaths(shared.path(u"link"_s)));
    QVERIFY(QFileInfo(shared.path(u"link"_s)).isSymLink());
    QFile written(mine);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().endsWith("/Users/ana/plain\n"));
    // A pipe with a reader, through the caller's link, is written into.
    QVERIFY(session.results().exportPaths(u"/dev/null"_s));

    if (::geteuid() != 0) {
        return;
    }
    // Root exports to a name in a shared folder where another account planted a link: to a file
    // of root's, to nothing yet. Neither is followed; root's file keeps its content.
    const QString precious = shared.file(u"precious"_s, "root's");
    QCOMPARE(::chmod(QFile::encodeName(shared.root()).constData(), 01777), 0);
    for (const QString& target : {precious, shared.path(u"new-file"_s)}) {
        const QString planted = shared.path(u"planted"_s);
        QFile::remove(planted);
        QVERIFY(QFile::link(target, planted));
        QCOMPARE(::lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
        const Result refused = session.results().exportPaths(planted);
        QVERIFY(!refused);
        QVERIFY2(refused.reason().contains(u"another account"_s), qPrintable(refused.reason()));
        QVERIFY(QFileInfo(planted).isSymLink());
    }
    QFile untouched(precious);
    QVERIFY(untouched.open(QIODevice::ReadOnly));
    QCOMPARE(untouched.readAll(), QByteArray("root's"));
    QVERIFY(!QFileInfo::exists(shared.path(u"new-file"_s)));
    // Root's own link to another account's file: written through only into root's own files.
    const QString bobs = shared.file(u"bobs"_s, "bob's");
    QCOMPARE(::chown(QFile::encodeName(bobs).constData(), 65534, 65534), 0);
    QVERIFY(QFile::link(bobs, shared.path(u"to-bobs"_s)));
    QVERIFY(!session.results().exportPaths(shared.path(u"to-bobs"_s)));
    QFile bobsFile(bobs);
    QVERIFY(bobsFile.open(QIODevice::ReadOnly));
    QCOMPARE(bobsFile.readAll(), QByteArray("bob's"));
}

void TestResults::threatsRemainUntilTheyGo()
{
    // Three threats a quick scan left: kept with the history past the scan, each until it is
    // gone, no longer what was scanned, or allowed. One that was removed never remains.
    ScanFixture fixture;
    addThree(fixture);
    fixture.addFiles({u"Users/ana/Library/four=4"_s});
    ScanSession session(fixture.context());
    session.setRulesDocument(fixture.rules(
        threeRules + "<virus name=\"Four\"><item tipul=\"locatia\" undeSaCaut=\"home\">Library/four</item></virus>"));
    QVERIFY(runQuickScan(session));
    HistoryScan entry = session.historyEntry();
    QCOMPARE(entry.detections.size(), 4);
    entry.detections[3].state = u"quarantined"_s;
    QString problem;
    QVERIFY2(ScanHistory(fixture.data.path()).record(entry, &problem), qPrintable(problem));
    const auto remaining = [&] {
        QStringList paths;
        const QList<RemainingItem> items = RemainingThreats::recheck(session.context(), &problem).value();
        for (const RemainingItem& item : items) {
            paths.append(item.path.mid(fixture.tree.root().size() + 1) + u'=' + item.threats.join(u','));
        }
        return paths;
    };
    QCOMPARE(remaining(), (QStringList{u"Users/ana/Library/one=One"_s, u"Users/ana/Library/stuck/two=Two"_s,
                                       u"Users/ana/Library/three=Three"_s}));

    // A later scan that finds nothing (of another folder, or with other rules) changes nothing.
    HistoryScan clean = entry;
    clean.detections.clear();
    QVERIFY(ScanHistory(fixture.data.path()).record(clean, &problem));
    QCOMPARE(remaining().size(), 3);

    // Rewritten since the scan: no longer the item found; gone; allowed.
    QFile one(fixture.tree.path(u"Users/ana/Library/one"_s));
    QVERIFY(one.open(QIODevice::Append) && one.write("changed") == 7);
    one.close();
    QVERIFY(QFile::remove(fixture.tree.path(u"Users/ana/Library/stuck/two"_s)));
    QCOMPARE(remaining(), QStringList{u"Users/ana/Library/three=Three"_s});
    const ScannedTree tree(fixture.tree.root());
    QVERIFY(AllowList(fixture.data.path()).add(tree, fixture.tree.path(u"Users/ana/Library/three"_s), u"Three"_s, &problem));
    QVERIFY(remaining().isEmpty());
    // Forgotten for good: the same file back in place is a new find for a scan, not a remainder.
    QVERIFY(ScanHistory(fixture.data.path()).remaining(fixture.tree.root(), &problem)->isEmpty());

    // Scanned again: what is still detected remains, with what the scan found now; the allowed
    // item does not. After a restart the results hold them, to be removed as any scan's.
    QVERIFY(runQuickScan(session));
    entry = session.historyEntry();
    QVERIFY(ScanHistory(fixture.data.path()).record(entry, &problem));
    QCOMPARE(remaining(), (QStringList{u"Users/ana/Library/one=One"_s, u"Users/ana/Library/four=Four"_s}));
    ScanSession restarted(fixture.context());
    QVERIFY(restarted.results().showRemaining(RemainingThreats::recheck(restarted.context(), &problem).value()));
    QVERIFY(restarted.results().showsRemaining());
    QCOMPARE(restarted.results().remainingThreats(), 2);
    QVERIFY(removeAndWait(restarted).finished);
    QVERIFY(!QFileInfo::exists(fixture.tree.path(u"Users/ana/Library/four"_s)));
    QCOMPARE(QuarantineStore(fixture.data.path()).entries(&problem).value().size(), 2);
    QVERIFY(remaining().isEmpty());
}
