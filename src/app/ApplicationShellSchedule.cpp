// The shell's scheduled scan, in the settings window.
#include "app/ApplicationShell.h"

#include "app/Alerts.h"
#include "app/SettingsWindow.h"
#include "base/ThreadOperation.h"
#include "platform/ScanSchedule.h"
#include "appdata/ScanHistory.h"
#include "scan/ScanSession.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>

using namespace Qt::StringLiterals;

namespace {

// The settings' choices of a scan, in the order of the list.
enum ScheduleChoice { Off, Quick, FullHome, FullDisk };

} // namespace

void ApplicationShell::showScheduleSettings()
{
    QString problem;
    // Reads the account's current schedule; when reading fails the reason goes into problem, which
    // is how the else branch tells "no scan" apart from "cannot be read".
    const std::optional<ScheduledScan> scan = ScanSchedule::forAccount(options.process)->current(&problem);
    QString state;
    if (scan) {
        const QStringList choices = scanSession->fullScanChoices();
        int choice = Quick;
        if (scan->kind == ScheduledScan::Kind::full) {
            // A full scan whose folder is the first of the full-scan choices is shown as FullDisk,
            // and any other full scan as FullHome. The combo indexes follow ScheduleChoice's
            // order, and applySchedule maps these two choices back to the first and the last
            // folder.
            choice = !choices.isEmpty() && scan->folder == choices.first() ? FullDisk : FullHome;
        }
        settings->scheduleKind->setCurrentIndex(choice);
        // Index 1 is weekly and anything else is daily; applySchedule reads the index back the
        // same way.
        settings->scheduleFrequency->setCurrentIndex(scan->frequency == ScheduledScan::Frequency::weekly ? 1 : 0);
        settings->scheduleTime->setTime(scan->at);
        state = u"Scheduled: "_s + scan->describe() + u'.';
    } else {
        settings->scheduleKind->setCurrentIndex(Off);
        state = problem.isEmpty() ? u"No scan is scheduled."_s : u"The schedule cannot be read: "_s + problem;
    }
    // problem is reused here. When the history cannot be read, only the last-scan line is left
    // out, and the schedule text above stands.
    const std::optional<HistoryScan> last = ScanHistory(options.process.applicationDataFolder).lastScheduled(&problem);
    if (last) {
        state += u"\nLast scheduled scan: %1 — %2"_s.arg(
            QLocale().toString(last->started.toLocalTime(), QLocale::ShortFormat), last->result);
    }
    settings->scheduleState->setText(state);
}

void ApplicationShell::applySchedule()
{
    if (!scheduling) {
        // The worker is made on the first apply and reused for every later one.
        scheduling = std::make_unique<ThreadOperation>();
    }
    const int choice = settings->scheduleKind->currentIndex();
    ScheduledScan scan;
    scan.root = options.locations.root();
    scan.home = options.locations.homeDirectory();
    scan.frequency = settings->scheduleFrequency->currentIndex() == 1 ? ScheduledScan::Frequency::weekly
                                                                      : ScheduledScan::Frequency::daily;
    // Seconds and milliseconds are dropped, so 14:30:45 is stored as 14:30.
    scan.at = QTime(settings->scheduleTime->time().hour(), settings->scheduleTime->time().minute());
    if (choice == FullHome || choice == FullDisk) {
        const QStringList choices = scanSession->fullScanChoices();
        // With no full-scan choices nothing is set. The button stays enabled because it is only
        // disabled further down.
        if (choices.isEmpty()) {
            Alerts::warning(settings, u"The schedule was not set"_s, u"There is no home folder to scan."_s);
            return;
        }
        scan.kind = ScheduledScan::Kind::full;
        // FullDisk takes the first choice and FullHome the last, which is the reverse of how
        // showScheduleSettings recognises a stored folder.
        scan.folder = choice == FullDisk ? choices.first() : choices.last();
    }
    std::shared_ptr<ScanSchedule> schedule = ScanSchedule::forAccount(options.process);
    CancellationToken token;
    // The button stays off until the worker's result comes back, so only one change is in flight
    // at a time.
    settings->applySchedule->setEnabled(false);
    settings->scheduleState->setText(u"Setting the schedule…"_s);
    const bool started = scheduling->start(token, [this, schedule, scan, choice] {
        QString effect;
        // Off removes the schedule; every other choice writes scan. This runs on the worker, with
        // the lambda's own copies of the schedule pointer and scan.
        const Result done = choice == Off ? schedule->remove(&effect) : schedule->set(scan, &effect);
        // The result is handed back to the shell's thread. showScheduleSettings rereads the
        // schedule there before the effect is appended, so the effect lands under the fresh state
        // text.
        QMetaObject::invokeMethod(this, [this, done, effect] {
            settings->applySchedule->setEnabled(true);
            showScheduleSettings();
            if (!done) {
                Alerts::warning(settings, u"The schedule was not set"_s, done.reason());
            } else if (!effect.isEmpty()) {
                settings->scheduleState->setText(settings->scheduleState->text() + u'\n' + effect);
            }
        });
    });
    // When the worker did not start, the queued callback never runs, so the button is turned back
    // on here.
    if (!started) {
        settings->applySchedule->setEnabled(true);
    }
}
