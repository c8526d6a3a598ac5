#pragma once

#include "app/ScanController.h"

#include "scan/ScanOutcome.h"
#include "scan/ScanProgress.h"

#include <QString>

// The scan screens' words and images: what the window shows for where the scan session stands
// and for how the last scan ended.
namespace ScanPresenter {

// The percentage beside the bar ("12.50%").
QString percentText(const ScanProgress& progress);
// The pace of an engine scan: "01:05 · 120 files/s" (the rate once a second went by).
QString paceText(qint64 elapsedMilliseconds, qint64 files);
// The line under the bar: ready, running the rules, mapping, loading, or the file being read.
QString statusText(const ScanProgress& progress);
// The scan view's sentence on how the last scan ended ("" while none is shown).
QString resultMessage(bool outcomeShown, const ScanOutcome& outcome);
// The results view's headline ("" when the last scan has no results to show).
QString detectionSummary(const ScanOutcome& outcome);
// What a scan did not scan, one item a line with why (the first hundred), or why it failed; ""
// when it scanned everything.
// The files the engine left out by their type, by design ("" when none or no result).
QString resultNote(const ScanOutcome& outcome);
QString unscannedDetails(const ScanOutcome& outcome);
// Where a running removal is.
QString removalStatus(const ScanProgress& progress);
// The removal button's words: what it removes (the selection or everything), how many, and
// whether into the quarantine or for good ("Delete All (3)", "Quarantine Selected (1)").
QString removeButtonText(bool selection, qsizetype count, bool permanent);
// The pre-scan update window's text.
QString updateText(const ScanProgress& progress);
// The object name of a view in the main window's container ("statusView", …).
QString viewName(ScanController::View view);

} // namespace ScanPresenter
