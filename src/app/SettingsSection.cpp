/*
 * Connects the settings window's controls to where each setting is kept. Removal, closing and
 * quarantine limits go to the settings file, the allow-list to the application data folder, and
 * the scan schedule to the account's schedule. show fills every control from those stores. Each
 * change is written back from its control's signal, and failures come back as warnings over the
 * window. The schedule is set or removed on the ThreadOperation worker, whose result is passed
 * back to this object's thread before any widget is touched.
 */
#include "app/SettingsSection.h"

#include "app/Alerts.h"
#include "app/SettingsWindow.h"
#include "appdata/AllowList.h"
#include "appdata/ScanHistory.h"
#include "base/PathText.h"
#include "platform/ScanSchedule.h"
#include "scan/ScanSession.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>

using namespace Qt::StringLiterals;

namespace {

// The settings' choices of a scan, in the order of the list.
enum ScheduleChoice { Off, Quick, FullHome, FullDisk };

} // namespace

SettingsSection::SettingsSection(const ShellOptions& shellOptions, SettingsWindow& window, ScanSession& scanSession,
                                 QObject* parent)
    : QObject(parent)
    , options(shellOptions)
    , settings(window)
    , session(scanSession)
{
    connect(settings.applySchedule, &QPushButton::clicked, this, &SettingsSection::applySchedule);
    connect(settings.removalMode, &QComboBox::activated, this, &SettingsSection::saveRemoval);
    // Indices follow the items closeChoice gets in SettingsWindow: 0 Ask, 1 background, 2 Quit.
    // Any other index counts as Ask.
    connect(settings.closeChoice, &QComboBox::activated, this, [this](int index) {
        const Settings::CloseChoice choice = index == 1   ? Settings::CloseChoice::Background
                                             : index == 2 ? Settings::CloseChoice::Quit
                                                          : Settings::CloseChoice::Ask;
        // Saved as soon as a choice is picked; on failure the warning names the settings file.
        if (!options.defaults->setCloseWithProtection(choice)) {
            Alerts::warning(&settings, u"The settings were not saved"_s,
                            u"The settings file cannot be written: "_s + options.defaults->fileName());
        }
    });
    // When editing ends in any of the three boxes, the whole removal group is saved, mode
    // included.
    for (QSpinBox* box : {settings.itemLimit, settings.totalLimit, settings.retentionDays}) {
        connect(box, &QSpinBox::editingFinished, this, &SettingsSection::saveRemoval);
    }
    connect(settings.removeAllowed, &QPushButton::clicked, this, &SettingsSection::removeChosenAllowed);
    // Remove is enabled only while a row is selected.
    connect(settings.allowList, &QTableWidget::itemSelectionChanged, this,
            [this] { settings.removeAllowed->setEnabled(!settings.allowList->selectedItems().isEmpty()); });
}

SettingsSection::~SettingsSection()
{
    // The worker's lambda captures this, so the destructor waits for the worker to finish before
    // the members are destroyed.
    scheduling.wait();
}

void SettingsSection::show()
{
    showRemoval();
    showAllowList();
    showSchedule();
}

void SettingsSection::showSchedule()
{
    QString problem;
    // current fills problem when it cannot read the schedule; no schedule and no problem means
    // none is set.
    const std::optional<ScheduledScan> scan = ScanSchedule::forAccount(options.process)->current(&problem);
    QString state;
    if (scan) {
        const QStringList choices = session.fullScanChoices();
        // The index set here is a ScheduleChoice, whose order matches the items of scheduleKind.
        int choice = Quick;
        if (scan->kind == ScheduledScan::Kind::full) {
            // A full scan whose folder equals the first of the session's full-scan choices reads
            // as the whole disk; any other folder reads as the home folder. This mirrors
            // applySchedule, which writes the first choice for the disk and the last for home.
            choice = !choices.isEmpty() && scan->folder == choices.first() ? FullDisk : FullHome;
        }
        settings.scheduleKind->setCurrentIndex(choice);
        // Index 1 is weekly and 0 daily, as in the items of scheduleFrequency.
        settings.scheduleFrequency->setCurrentIndex(scan->frequency == ScheduledScan::Frequency::weekly ? 1 : 0);
        settings.scheduleTime->setTime(scan->at);
        state = u"Scheduled: "_s + scan->describe() + u'.';
    } else {
        settings.scheduleKind->setCurrentIndex(Off);
        state = problem.isEmpty() ? u"No scan is scheduled."_s : u"The schedule cannot be read: "_s + problem;
    }
    // The last scheduled run comes from the scan history and is added only when one exists.
    const std::optional<HistoryScan> last = ScanHistory(options.process.applicationDataFolder).lastScheduled(&problem);
    if (last) {
        // The start time is shown in local time and the locale's short format, followed by the
        // result text.
        state += u"\nLast scheduled scan: %1 — %2"_s.arg(
            QLocale().toString(last->started.toLocalTime(), QLocale::ShortFormat), last->result);
    }
    settings.scheduleState->setText(state);
}

void SettingsSection::applySchedule()
{
    const int choice = settings.scheduleKind->currentIndex();
    ScheduledScan scan;
    scan.root = options.locations.root();
    scan.home = options.locations.homeDirectory();
    scan.frequency = settings.scheduleFrequency->currentIndex() == 1 ? ScheduledScan::Frequency::weekly
                                                                      : ScheduledScan::Frequency::daily;
    // Seconds are dropped; only the hour and minute are scheduled.
    scan.at = QTime(settings.scheduleTime->time().hour(), settings.scheduleTime->time().minute());
    if (choice == FullHome || choice == FullDisk) {
        const QStringList choices = session.fullScanChoices();
        // With no full-scan choices there is nothing to scan in full, so nothing is changed.
        if (choices.isEmpty()) {
            Alerts::warning(&settings, u"The schedule was not set"_s, u"There is no home folder to scan."_s);
            return;
        }
        scan.kind = ScheduledScan::Kind::full;
        // The whole disk is the first choice and the home folder the last.
        scan.folder = choice == FullDisk ? choices.first() : choices.last();
    }
    std::shared_ptr<ScanSchedule> schedule = ScanSchedule::forAccount(options.process);
    CancellationToken token;
    // The button stays disabled until the worker's answer arrives, so only one schedule change is
    // asked at a time.
    settings.applySchedule->setEnabled(false);
    settings.scheduleState->setText(u"Setting the schedule…"_s);
    // The schedule pointer, the scan and the choice are captured by value, so the worker owns its
    // own copies.
    const bool started = scheduling.start(token, [this, schedule, scan, choice] {
        QString effect;
        // Off removes the schedule and every other choice sets it; effect may come back with a
        // note on what was done.
        const Result done = choice == Off ? schedule->remove(&effect) : schedule->set(scan, &effect);
        // Widgets are touched only on this object's thread, so the answer is queued back with this
        // as the context.
        QMetaObject::invokeMethod(this, [this, done, effect] {
            settings.applySchedule->setEnabled(true);
            // The schedule is read again, so the state shows what is now set rather than what was
            // asked for.
            showSchedule();
            if (!done) {
                Alerts::warning(&settings, u"The schedule was not set"_s, done.reason());
            } else if (!effect.isEmpty()) {
                // Any effect is appended after the text showSchedule wrote, not in place of it.
                settings.scheduleState->setText(settings.scheduleState->text() + u'\n' + effect);
            }
        });
    });
    // When the worker did not start, no answer will come to enable the button again.
    if (!started) {
        settings.applySchedule->setEnabled(true);
    }
}

void SettingsSection::showRemoval()
{
    const Settings& defaults = *options.defaults;
    // Index 1 is Delete and 0 quarantine, as in the items of removalMode.
    settings.removalMode->setCurrentIndex(defaults.removal() == Settings::Removal::Delete ? 1 : 0);
    const Settings::CloseChoice close = defaults.closeWithProtection();
    settings.closeChoice->setCurrentIndex(close == Settings::CloseChoice::Background ? 1
                                          : close == Settings::CloseChoice::Quit     ? 2
                                                                                     : 0);
    const QuarantineLimits limits = QuarantineLimits::from(defaults);
    // Bytes become mebibytes by shifting right 20 bits, capped at the box's maximum so the cast to
    // int keeps the value: 52428800 bytes gives 50.
    settings.itemLimit->setValue(static_cast<int>(qMin<qint64>(limits.itemBytes >> 20, settings.itemLimit->maximum())));
    settings.totalLimit->setValue(
        static_cast<int>(qMin<qint64>(limits.totalBytes >> 20, settings.totalLimit->maximum())));
    settings.retentionDays->setValue(limits.retentionDays);
}

void SettingsSection::saveRemoval()
{
    Settings& defaults = *options.defaults;
    QuarantineLimits limits;
    // The value is widened to 64 bits before the shift, since the largest box value, 1048576 MB,
    // is 2^40 bytes and beyond int.
    limits.itemBytes = qint64(settings.itemLimit->value()) << 20;
    limits.totalBytes = qint64(settings.totalLimit->value()) << 20;
    limits.retentionDays = settings.retentionDays->value();
    // The limits are saved only if saving the mode worked; a failure of either gives the same
    // warning.
    const bool saved =
        defaults.setRemoval(settings.removalMode->currentIndex() == 1 ? Settings::Removal::Delete
                                                                      : Settings::Removal::Quarantine) &&
        limits.saveTo(defaults);
    if (!saved) {
        Alerts::warning(&settings, u"The settings were not saved"_s, u"The settings file cannot be written: "_s +
                                                                          defaults.fileName());
    }
}

void SettingsSection::showAllowList()
{
    QString problem;
    const std::optional<QList<AllowEntry>> entries = AllowList(options.process.applicationDataFolder).entries(&problem);
    QTableWidget& table = *settings.allowList;
    // All rows are dropped first, so the table is rebuilt from the list each time.
    table.setRowCount(0);
    // When the list cannot be read, the reason is shown and the table stays empty.
    settings.allowListProblem->setText(entries ? QString() : u"The allow-list cannot be read: "_s + problem);
    settings.allowListProblem->setVisible(!entries);
    for (const AllowEntry& entry : entries.value_or(QList<AllowEntry>())) {
        const int row = table.rowCount();
        table.insertRow(row);
        // An empty threat means the entry allows any threat at its location.
        auto* threat = new QTableWidgetItem(entry.threat.isEmpty() ? u"Any threat"_s : PathText::forText(entry.threat));
        // The entry's id is stored on the threat column's item, where removeChosenAllowed reads it
        // back.
        threat->setData(Qt::UserRole, entry.id);
        table.setItem(row, SettingsWindow::AllowedThreat, threat);
        auto* path = new QTableWidgetItem(PathText::forText(entry.path));
        path->setToolTip(path->text());
        table.setItem(row, SettingsWindow::AllowedLocation, path);
        table.setItem(row, SettingsWindow::AllowedSince, new QTableWidgetItem(QLocale().toString(entry.added.toLocalTime().date(), QLocale::ShortFormat)));
    }
    // The Remove button follows whatever selection the rebuilt table has.
    settings.removeAllowed->setEnabled(!table.selectedItems().isEmpty());
}

void SettingsSection::removeChosenAllowed()
{
    const QList<QTableWidgetItem*> chosen = settings.allowList->selectedItems();
    if (chosen.isEmpty()) {
        return;
    }
    // Whichever cell is selected, the id is read from the threat column of its row; with single
    // selection, only that row counts.
    const QTableWidgetItem* first = settings.allowList->item(chosen.first()->row(), SettingsWindow::AllowedThreat);
    QString problem;
    if (!AllowList(options.process.applicationDataFolder).remove(first->data(Qt::UserRole).toLongLong(), &problem)) {
        Alerts::warning(&settings, u"The entry was not removed"_s, problem);
    }
    // The table is read again whether or not the removal worked, so it shows what the list holds.
    showAllowList();
}
