// The results' side of a scan as the window follows it: the removal's progress and its end (the
// undeletable notice or an alert), the views, the review request.
#include "scan/ScanSession.h"

#include "scan/ScanRecording.h"

using namespace Qt::StringLiterals;

HistoryScan ScanSession::historyEntry() const
{
    return ScanRecording::historyOf(lastOutcome, scanContext.locations.root(), startedAt,
                                    QDateTime::currentDateTimeUtc(), lastOutcome.exitStatus());
}

void ScanSession::removalStarted()
{
    currentProgress.removing = true;
    currentProgress.removalDone = 0;
    currentProgress.removalTotal = 0;
    currentProgress.removalPath = QString();
    blockButtonsWhileScanning();
}

void ScanSession::removalProgressed(qint64 done, qint64 total)
{
    currentProgress.removalDone = done;
    currentProgress.removalTotal = total;
    currentProgress.progressMaximum = static_cast<double>(total);
    currentProgress.progressValue = static_cast<double>(done);
    emit progressChanged();
}

void ScanSession::removalEnded(const RemovalReport& report, qsizetype detected, qsizetype remaining)
{
    lastOutcome.removal = report;
    currentProgress.removing = false;
    currentProgress.removalPath = QString();
    currentProgress.progressMaximum = 0;
    currentProgress.progressValue = 0;
    unblockButtons();
    emit removalFinished(report);

    successAlertShown = false;
    // What this removal did decides what is said.
    if (!report.undeletable.isEmpty()) {
        handOver = table.undeletablePaths().join(u'\n');
        currentProgress.undeletableNoticeShown = true;
        emit progressChanged();
        emit undeletableNoticeRequested();
    } else {
        // Nothing may be called deleted that was never tried, nor everything while some remain:
        // the alert says which it was.
        successAlertShown = report.notRemoved.isEmpty() && report.notQuarantined.isEmpty() && remaining == 0;
        emit removalAlert(report, detected, remaining);
    }
}

void ScanSession::removalAlertClosed()
{
    if (!successAlertShown) {
        return;
    }
    successAlertShown = false;
    showView(ScanProgress::View::Status);
    requestReviewIfUnanswered();
}

void ScanSession::closeResults()
{
    showView(ScanProgress::View::Scan);
}

void ScanSession::showView(ScanProgress::View view)
{
    if (currentProgress.view == view) {
        return;
    }
    currentProgress.view = view;
    emit progressChanged();
}

void ScanSession::closeUndeletableNotice()
{
    currentProgress.undeletableNoticeShown = false;
    emit progressChanged();
}

void ScanSession::requestReviewIfUnanswered()
{
    if (!scanContext.defaults->reviewDeclined()) {
        emit reviewRequested();
    }
}

void ScanSession::clearResultMessage()
{
    currentProgress.outcomeShown = false;
    emit progressChanged();
}
