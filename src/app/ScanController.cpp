#include "app/ScanController.h"

#include "scan/ScanSession.h"

ScanController::ScanController(ScanSession& scanSession, std::shared_ptr<Settings> settings, QObject* parent)
    : QObject(parent)
    , session(scanSession)
    , defaults(std::move(settings))
{
    connect(&session, &ScanSession::scanStarted, this, &ScanController::scanStarted);
    connect(&session, &ScanSession::scanEnded, this, &ScanController::scanEnded);
    connect(&session, &ScanSession::removalFinished, this, &ScanController::removalFinished);
}

void ScanController::showView(View view)
{
    if (current == view) {
        return;
    }
    current = view;
    emit changed();
}

void ScanController::clearResultMessage()
{
    outcomeInView = false;
    emit changed();
}

void ScanController::closeUndeletableNotice()
{
    noticeInView = false;
    emit changed();
}

void ScanController::closeResults()
{
    showView(View::Scan);
}

void ScanController::requestReviewIfUnanswered()
{
    if (!defaults->reviewDeclined()) {
        emit reviewRequested();
    }
}

void ScanController::scanStarted()
{
    outcomeInView = false;
    noticeInView = false;
    current = View::Scan;
    emit changed();
}

void ScanController::scanEnded()
{
    // What was found is shown as results; anything else is said in the scan section. A scan that
    // looked at everything and found nothing may ask for a review.
    const ScanOutcome& outcome = session.outcome();
    if (!outcome.detections.isEmpty() && outcome.error.isEmpty()) {
        current = View::Results;
    } else {
        outcomeInView = true;
    }
    if (outcome.clean()) {
        requestReviewIfUnanswered();
    }
    emit changed();
}

void ScanController::removalFinished(const RemovalReport& report, qsizetype detected, qsizetype remaining)
{
    successAlertShown = false;
    // What this removal did decides what is said.
    if (!report.undeletable.isEmpty()) {
        noticeInView = true;
        emit changed();
        emit undeletableNoticeRequested();
        return;
    }
    // Nothing may be called deleted that was never tried, nor everything while some remain: the
    // alert says which it was.
    successAlertShown = report.notRemoved.isEmpty() && report.notQuarantined.isEmpty() && remaining == 0;
    emit removalAlert(report, detected, remaining);
}

void ScanController::removalAlertClosed()
{
    if (!successAlertShown) {
        return;
    }
    successAlertShown = false;
    showView(View::Status);
    requestReviewIfUnanswered();
}
