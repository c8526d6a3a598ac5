// The shell's quarantine and allow-list: the section, the live alert's quarantine action, and the
// settings of removal, the quarantine's limits and the allow-list.
#include "app/ApplicationShell.h"

#include "app/Alerts.h"
#include "app/LiveAlertWindow.h"
#include "app/MainWindow.h"
#include "app/SettingsWindow.h"
#include "base/PathText.h"
#include "appdata/AllowList.h"
#include "app/QuarantineSection.h"
#include "realtime/LiveDetection.h"
#include "scan/ScanSession.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

void ApplicationShell::connectQuarantine()
{
    connect(mainWindow->quarantine, &QToolButton::clicked, this, [this] { sectionChosen(u"quarantine"_s); });
    // What a removal kept shows up at once.
    connect(scanSession.get(), &ScanSession::removalFinished, quarantine.get(), &QuarantineSection::refresh);
    connect(liveDetected->quarantine, &QPushButton::clicked, this, [this] {
        quarantine->quarantine(options.locations.root(), liveDetected->livePath->text(), LiveDetection::threatName(),
                               u"live"_s);
    });
    // Said of that action only, never of another that ended meanwhile.
    connect(quarantine.get(), &QuarantineSection::quarantined, this, [this](const QString& message, bool failed) {
        (failed ? Alerts::warning : Alerts::information)(mainWindow.get(),
                                                         failed ? u"The application was not quarantined"_s
                                                                : u"Quarantined"_s,
                                                         message, {});
    });
    connect(settings->removalMode, &QComboBox::activated, this, &ApplicationShell::saveRemovalSettings);
    for (QSpinBox* box : {settings->itemLimit, settings->totalLimit, settings->retentionDays}) {
        connect(box, &QSpinBox::editingFinished, this, &ApplicationShell::saveRemovalSettings);
    }
    connect(settings->removeAllowed, &QPushButton::clicked, this, &ApplicationShell::removeChosenAllowed);
    connect(settings->allowList, &QTableWidget::itemSelectionChanged, this,
            [this] { settings->removeAllowed->setEnabled(!settings->allowList->selectedItems().isEmpty()); });
}

void ApplicationShell::quarantineAction()
{
    scanSession->showView(ScanProgress::View::Quarantine);
    quarantine->refresh();
}

void ApplicationShell::showRemovalSettings()
{
    const Settings& defaults = *options.defaults;
    settings->removalMode->setCurrentIndex(defaults.removal() == Settings::Removal::Delete ? 1 : 0);
    const QuarantineLimits limits = QuarantineLimits::from(defaults);
    settings->itemLimit->setValue(static_cast<int>(qMin<qint64>(limits.itemBytes >> 20, settings->itemLimit->maximum())));
    settings->totalLimit->setValue(
        static_cast<int>(qMin<qint64>(limits.totalBytes >> 20, settings->totalLimit->maximum())));
    settings->retentionDays->setValue(limits.retentionDays);
}

void ApplicationShell::saveRemovalSettings()
{
    Settings& defaults = *options.defaults;
    QuarantineLimits limits;
    limits.itemBytes = qint64(settings->itemLimit->value()) << 20;
    limits.totalBytes = qint64(settings->totalLimit->value()) << 20;
    limits.retentionDays = settings->retentionDays->value();
    const bool saved =
        defaults.setRemoval(settings->removalMode->currentIndex() == 1 ? Settings::Removal::Delete
                                                                      : Settings::Removal::Quarantine) &&
        limits.saveTo(defaults);
    if (!saved) {
        Alerts::warning(settings, u"The settings were not saved"_s, u"The settings file cannot be written: "_s +
                                                                          defaults.fileName());
    }
}

void ApplicationShell::showAllowList()
{
    QString problem;
    const std::optional<QList<AllowEntry>> entries = AllowList(options.process.applicationDataFolder).entries(&problem);
    QTableWidget& table = *settings->allowList;
    table.setRowCount(0);
    settings->allowListProblem->setText(entries ? QString() : u"The allow-list cannot be read: "_s + problem);
    settings->allowListProblem->setVisible(!entries);
    for (const AllowEntry& entry : entries.value_or(QList<AllowEntry>())) {
        const int row = table.rowCount();
        table.insertRow(row);
        auto* threat = new QTableWidgetItem(entry.threat.isEmpty() ? u"Any threat"_s : PathText::forText(entry.threat));
        threat->setData(Qt::UserRole, entry.id);
        table.setItem(row, SettingsWindow::AllowedThreat, threat);
        auto* path = new QTableWidgetItem(PathText::forText(entry.path));
        path->setToolTip(path->text());
        table.setItem(row, SettingsWindow::AllowedLocation, path);
        table.setItem(row, SettingsWindow::AllowedSince, new QTableWidgetItem(QLocale().toString(entry.added.toLocalTime().date(), QLocale::ShortFormat)));
    }
    settings->removeAllowed->setEnabled(!table.selectedItems().isEmpty());
}

void ApplicationShell::removeChosenAllowed()
{
    const QList<QTableWidgetItem*> chosen = settings->allowList->selectedItems();
    if (chosen.isEmpty()) {
        return;
    }
    const QTableWidgetItem* first = settings->allowList->item(chosen.first()->row(), SettingsWindow::AllowedThreat);
    QString problem;
    if (!AllowList(options.process.applicationDataFolder).remove(first->data(Qt::UserRole).toLongLong(), &problem)) {
        Alerts::warning(settings, u"The entry was not removed"_s, problem);
    }
    showAllowList();
}
