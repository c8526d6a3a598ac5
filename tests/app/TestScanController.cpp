/*
 * Drives a ScanController over a ScanSession built on a ScanFixture and checks, with signal spies,
 * which view comes to the front, whether the outcome message or the undeletable notice is shown,
 * and how often a review is requested. Each test gives the session its rules document only after
 * the controller exists. It then runs a quick scan or a removal to the end through the
 * runQuickScan and removeAndWait helpers. Finally it compares the controller's state before and
 * after the user closes what it shows.
 */
#include "TestScanController.h"

#include "app/ScanController.h"
#include "platform/FolderAccess.h"
#include "scan/ScanSession.h"
#include "scan/ScanTests.h"
#include "support/RemovalRun.h"
#include "support/ScanFixture.h"
#include "support/Undeletable.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Three detections in the home folder; the second has a folder of its own, so that without root
// only it can be made undeletable.
const QByteArray threeRules =
    "<virus name=\"One\"><item tipul=\"locatia\" undeSaCaut=\"home\">Library/one</item></virus>"
    "<virus name=\"Two\"><item tipul=\"locatia\" undeSaCaut=\"home\">Library/stuck/two</item></virus>"
    "<virus name=\"Three\"><item tipul=\"locatia\" undeSaCaut=\"home\">Library/three</item></virus>";

} // namespace

void TestScanController::cleanScanAsksForReviewWhileNotAnswered_data()
{
    QTest::addColumn<QString>("askReview");
    QTest::addColumn<int>("sheets");
    // A null askReview leaves the default unset, while the empty string is actually stored. Both
    // count as not answered and give one review sheet; a stored answer such as noReview gives
    // none.
    QTest::newRow("unset") << QString() << 1;
    QTest::newRow("empty") << u""_s << 1;
    QTest::newRow("answered") << u"noReview"_s << 0;
}

void TestScanController::cleanScanAsksForReviewWhileNotAnswered()
{
    QFETCH(QString, askReview);
    QFETCH(int, sheets);
    ScanFixture fixture;
    // isNull, not isEmpty, is what separates the unset row from the empty one.
    if (!askReview.isNull()) {
        QVERIFY(fixture.defaults->setString(u"askReview"_s, askReview));
    }
    ScanSession session(fixture.context());
    ScanController controller(session, fixture.defaults);
    // The only rule names a path that no fixture file has, so the scan finds nothing and ends
    // clean.
    session.setRulesDocument(fixture.rules("<virus name=\"A\"><item tipul=\"locatia\">/nothing</item></virus>"));
    QSignalSpy review(&controller, &ScanController::reviewRequested);
    QVERIFY(runQuickScan(session));
    QCOMPARE(session.outcome().summary(), u"Your Mac is clean"_s);
    // Said in the scan section, which the scan brought to the front.
    QCOMPARE(controller.view(), ScanController::View::Scan);
    QVERIFY(controller.outcomeShown());
    QCOMPARE(review.size(), sheets);
    // Choosing the scan section again clears the message.
    controller.clearResultMessage();
    QVERIFY(!controller.outcomeShown());
}

void TestScanController::detectionsShowTheResults()
{
    ScanFixture fixture;
    // Only the first of the three detected paths exists, which is enough to give the scan results.
    fixture.addFiles({u"Users/ana/Library/one=1"_s});
    ScanSession session(fixture.context());
    ScanController controller(session, fixture.defaults);
    // The test starts on the status view to show that the scan's end itself brings Results to the
    // front.
    controller.showView(ScanController::View::Status);
    session.setRulesDocument(fixture.rules(threeRules));
    QSignalSpy review(&controller, &ScanController::reviewRequested);
    QVERIFY(runQuickScan(session));
    QCOMPARE(controller.view(), ScanController::View::Results);
    // With detections there is no outcome message and no review request.
    QVERIFY(!controller.outcomeShown());
    QCOMPARE(review.size(), 0);
    // Close: back to the scan section.
    controller.closeResults();
    QCOMPARE(controller.view(), ScanController::View::Scan);
}

void TestScanController::removalEndings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<bool>("success");
    // The columns are: whether the removal alert comes, whether the undeletable notice comes, and
    // whether closing the alert counts as success. A file that cannot be removed brings the notice
    // instead of the alert.
    QTest::newRow("everything removed") << u"removed"_s << true << false << true;
    QTest::newRow("one cannot be removed") << u"undeletable"_s << false << true << false;
    QTest::newRow("access refused: all remain") << u"refused"_s << true << false << false;
}

void TestScanController::removalEndings()
{
    QFETCH(QString, ending);
    QFETCH(bool, alert);
    QFETCH(bool, notice);
    QFETCH(bool, success);
    ScanFixture fixture;
    fixture.addFiles({u"Users/ana/Library/one=1"_s, u"Users/ana/Library/stuck/two=2"_s, u"Users/ana/Library/three=3"_s});
    std::unique_ptr<Undeletable> stuck;
    // Only this row locks the second file; the Undeletable guard lets it go when stuck is
    // destroyed at the end of the test.
    if (ending == u"undeletable"_s) {
        stuck = std::make_unique<Undeletable>(fixture.tree.path(u"Users/ana/Library/stuck/two"_s));
        QVERIFY(stuck->isSet());
    }
    ScanSession session(fixture.context());
    ScanController controller(session, fixture.defaults);
    session.setRulesDocument(fixture.rules(threeRules));
    QVERIFY(runQuickScan(session));
    // Refusal is set up after the scan, so the scan still had access. Removing the home folder's
    // stored bookmark makes removal ask again, and the scripted prompt refuses.
    if (ending == u"refused"_s) {
        QVERIFY(fixture.defaults->remove(FolderAccess::bookmarkKey(fixture.tree.path(u"Users/ana"_s))));
        fixture.prompt->answer = ScriptedAccessPrompt::Answer::Refuse;
    }

    // The spies are made after the scan so they count only what the removal emits.
    QSignalSpy alerts(&controller, &ScanController::removalAlert);
    QSignalSpy notices(&controller, &ScanController::undeletableNoticeRequested);
    QSignalSpy review(&controller, &ScanController::reviewRequested);
    QVERIFY(removeAndWait(session).finished);
    QCOMPARE(alerts.size(), alert ? 1 : 0);
    QCOMPARE(notices.size(), notice ? 1 : 0);
    QCOMPARE(controller.undeletableNoticeShown(), notice);
    // In every row the results stay in front until the alert or notice is closed.
    QCOMPARE(controller.view(), ScanController::View::Results);

    // Only the success alert, once closed, leads to the status view and the review sheet.
    controller.removalAlertClosed();
    QCOMPARE(controller.view(), success ? ScanController::View::Status : ScanController::View::Results);
    QCOMPARE(review.size(), success ? 1 : 0);
    // The notice is closed in every row, so it reads as hidden afterwards even where it never
    // showed.
    controller.closeUndeletableNotice();
    QVERIFY(!controller.undeletableNoticeShown());
}
