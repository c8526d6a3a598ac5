/*
 * Turns the scan session's progress and the last scan's outcome into the strings the scan, results
 * and update screens show, and into the object names of the main window's views. Each function
 * maps its arguments to text and keeps no state, so callers can ask again on every redraw. Several
 * return an empty string to mean "show nothing", and callers use that to clear or hide a label.
 */
#include "app/ScanPresenter.h"

#include "base/PathText.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace ScanPresenter {

QString percentText(const ScanProgress& progress)
{
    // Two decimals, then the sign: a percent of 12.5 reads "12.50%".
    return QString::asprintf("%.2f", progress.percent) + u'%';
}

QString paceText(qint64 elapsedMilliseconds, qint64 files)
{
    // Only whole seconds are kept; the leftover milliseconds are dropped before the clock is
    // formatted.
    const qint64 seconds = elapsedMilliseconds / 1000;
    // Under an hour the clock is minutes and seconds, both padded to two digits (65 s gives
    // "01:05"). From an hour on, the hours come first without padding and the minutes wrap at 60
    // (3725 s gives "1:02:05").
    const QString taken = seconds >= 3600 ? u"%1:%2:%3"_s.arg(seconds / 3600)
                                                .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
                                                .arg(seconds % 60, 2, 10, QChar(u'0'))
                                          : u"%1:%2"_s.arg(seconds / 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
    // Below one second the rate is left out, which also keeps the division below from running with
    // an elapsed time of zero.
    if (seconds < 1) {
        return taken;
    }
    // The rate is integer files per second: 7800 files in 65000 ms gives 7800 * 1000 / 65000 =
    // 120, shown as "01:05 · 120 files/s".
    return taken + u" \u00b7 %1 files/s"_s.arg(files * 1000 / elapsedMilliseconds);
}

QString statusText(const ScanProgress& progress)
{
    switch (progress.phase) {
    case ScanProgress::Phase::Ready:
        return u"Scan Engine Ready"_s;
    case ScanProgress::Phase::RulesRunning:
        return u"Scan in progress"_s;
    case ScanProgress::Phase::MappingDisc:
        return u"mapping your disc"_s;
    case ScanProgress::Phase::EngineLoading:
        // The longer wording is chosen only while the system's signature set is loading.
        return progress.systemSignaturesLoading
                   ? u"engine loading... (the system's full signature set takes a while)"_s
                   : u"engine loading..."_s;
    case ScanProgress::Phase::Scanning:
        // The path is appended as it comes; ScanView elides it to the width of its label.
        return u"scanning -  "_s + progress.scannedPath;
    }
    // Reached only for a phase value outside the listed cases.
    return QString();
}

QString resultMessage(bool outcomeShown, const ScanOutcome& outcome)
{
    // Empty while no outcome is shown. ScanView then also clears the tooltip and the note that
    // depend on this sentence.
    return outcomeShown ? outcome.summary() : QString();
}

QString detectionSummary(const ScanOutcome& outcome)
{
    // Empty when the scan found nothing, or when it ended in an error even if detections were
    // recorded.
    return outcome.detections.isEmpty() || !outcome.error.isEmpty() ? QString() : outcome.summary();
}

QString resultNote(const ScanOutcome& outcome)
{
    // A failed or stopped scan gets no note.
    if (!outcome.error.isEmpty() || outcome.stopped) {
        return QString();
    }
    QStringList notes;
    // The count is grouped in the user's locale; exactly one file takes the singular sentence.
    if (const qint64 count = outcome.fromCache; count > 0) {
        notes.append(count == 1 ? u"1 unchanged file was not read again: the same signatures found it clean before."_s
                                : u"%1 unchanged files were not read again: the same signatures found them clean "
                                  "before."_s.arg(QLocale().toString(count)));
    }
    // When both notes apply, they are joined by a single space into one paragraph.
    if (const qint64 count = outcome.leftOutByType; count > 0) {
        notes.append((count == 1 ? u"1 file was left out by its type"_s
                                 : u"%1 files were left out by their type"_s.arg(count)) +
                     u" (pictures, music, video, fonts, property lists and the like), as the engine always does."_s);
    }
    return notes.join(u' ');
}

QString unscannedDetails(const ScanOutcome& outcome)
{
    QStringList lines;
    // The reason the scan failed, if there is one, comes before every item.
    if (const QString failure = outcome.failure(); !failure.isEmpty()) {
        lines.append(failure);
    }
    // Each item becomes one line: its path made displayable by PathText, a dash, then the reason
    // shared by its group.
    const auto add = [&lines](const QStringList& items, const QString& why) {
        for (const QString& item : items) {
            lines.append(PathText::forText(item) + u" — "_s + why);
        }
    };
    // Items refused access come first, then each kind ScanOutcome lists; within a group the
    // outcome's own order is kept.
    add(outcome.refused, u"access not granted"_s);
    for (const ScanOutcome::Unscanned& kind : ScanOutcome::unscannedKinds()) {
        // Each kind names a list member of ScanOutcome through a pointer to member, which is read
        // here from this outcome.
        add(outcome.*kind.items, kind.why);
    }
    // The cap counts the failure line too. With a failure and 129 items, 130 lines become the
    // first 100 followed by "and 30 more".
    constexpr qsizetype shown = 100;
    if (lines.size() > shown) {
        const qsizetype more = lines.size() - shown;
        lines.resize(shown);
        lines.append(u"and %1 more (the command line's --json lists them all)"_s.arg(more));
    }
    return lines.join(u'\n');
}

QString removalStatus(const ScanProgress& progress)
{
    if (!progress.removing) {
        return QString();
    }
    // A total of zero means the count is not known yet, so no position is given.
    if (progress.removalTotal == 0) {
        return u"Removing..."_s;
    }
    // The position is one-based: with two of five done it reads "Removing 3 of 5", then the path
    // being removed.
    return u"Removing %1 of %2: %3"_s.arg(progress.removalDone + 1).arg(progress.removalTotal).arg(progress.removalPath);
}

QString removeButtonText(bool selection, qsizetype count, bool permanent)
{
    // The two-argument arg fills %1 and %2 together, then the count fills %3. Permanent, no
    // selection and 3 give "Delete All (3)".
    return u"%1 %2 (%3)"_s.arg(permanent ? u"Delete"_s : u"Quarantine"_s, selection ? u"Selected"_s : u"All"_s)
        .arg(count);
}

QString updateText(const ScanProgress& progress)
{
    switch (progress.updateStep) {
    case ScanProgress::UpdateStep::None:
        return QString();
    case ScanProgress::UpdateStep::Contacting:
        return u"Contacting our servers"_s;
    case ScanProgress::UpdateStep::Downloading:
        return u"Update in progress..."_s;
    case ScanProgress::UpdateStep::Downloaded:
        return u"Download complete"_s;
    case ScanProgress::UpdateStep::Unpacking:
        return u"Please wait! The scan will start automatically"_s;
    case ScanProgress::UpdateStep::ServerUnavailable:
        return u"Update server unavailable"_s;
    case ScanProgress::UpdateStep::AnotherUpdateRunning:
        return u"Another update is running"_s;
    case ScanProgress::UpdateStep::UpToDate:
        return u"Your database is up to date"_s;
    case ScanProgress::UpdateStep::Installed:
        return u"Update done"_s;
    case ScanProgress::UpdateStep::Failed:
        // The failure reason from the progress follows the colon as given.
        return u"Update failed: "_s + progress.updateFailure;
    }
    return QString();
}

QString viewName(ScanController::View view)
{
    // These must be the object names the views give themselves; ScanView, for one, sets
    // "scanView".
    switch (view) {
    case ScanController::View::Status:
        return u"statusView"_s;
    case ScanController::View::Scan:
        return u"scanView"_s;
    case ScanController::View::Results:
        return u"resultsView"_s;
    case ScanController::View::Undeletable:
        return u"undeletableView"_s;
    case ScanController::View::BrowserClean:
        return u"browserCleanView"_s;
    case ScanController::View::Update:
        return u"updateView"_s;
    case ScanController::View::Access:
        return u"allowView"_s;
    case ScanController::View::Quarantine:
        return u"quarantineView"_s;
    case ScanController::View::History:
        return u"historyView"_s;
    case ScanController::View::Persistence:
        return u"persistenceView"_s;
    }
    // Reached only for a view value outside the listed cases.
    return QString();
}

} // namespace ScanPresenter
