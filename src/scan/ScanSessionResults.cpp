// The results' side of a scan: its history entry, and the removal's progress and end.
#include "scan/ScanSession.h"

#include "scan/ScanRecording.h"

using namespace Qt::StringLiterals;

HistoryScan ScanSession::historyEntry() const
{
    // The end time is taken at the moment the entry is asked for, not when the scan ended.
    return ScanRecording::historyOf(lastOutcome, scanContext.locations, startedAt,
                                    QDateTime::currentDateTimeUtc(), lastOutcome.exitStatus());
}

void ScanSession::removalStarted()
{
    // The counters start at zero. removalProgressed fills them as the removal reports, and the
    // buttons stay blocked until removalEnded.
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
    // The progress bar follows the removal's own count: 3 of 12 items gives a value of 3 and a
    // maximum of 12.
    currentProgress.progressMaximum = static_cast<double>(total);
    currentProgress.progressValue = static_cast<double>(done);
    emit progressChanged();
}

void ScanSession::removalEnded(const RemovalReport& report, qsizetype detected, qsizetype remaining)
{
    // The report is kept in lastOutcome, which historyEntry reads.
    lastOutcome.removal = report;
    currentProgress.removing = false;
    currentProgress.removalPath = QString();
    currentProgress.progressMaximum = 0;
    currentProgress.progressValue = 0;
    unblockButtons();
    emit removalFinished(report, detected, remaining);
}
