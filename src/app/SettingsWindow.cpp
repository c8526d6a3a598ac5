/*
 * Builds the settings dialog's controls and layout without filling in saved values.
 * SettingsSection fills them and writes them back through the public members. Everything but the
 * Close button sits in a scroll area that scrolls only vertically. The dialog starts at 680 by 780
 * before ScreenFit shrinks it to the screen. The order of each combo box's items and the three
 * table columns are the indices SettingsSection reads and sets, so the two must change together.
 */
#include "app/SettingsWindow.h"
#include "app/ScreenFit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Makes a spin box with its object name, range and unit suffix, owned by parent.
QSpinBox* spinBox(const QString& name, int minimum, int maximum, const QString& suffix, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    box->setSuffix(suffix);
    return box;
}

} // namespace

// Every member widget is created with the dialog as parent, which owns it. The quarantine limits
// range from 1 MB to 1024 × 1024 MB, the maximum SettingsSection caps stored values at.
SettingsWindow::SettingsWindow(QWidget* parent)
    : QDialog(parent)
    , neverAskReview(new QCheckBox(u"Don't ask me to review Quorvex"_s, this))
    , startAtLogin(new QCheckBox(u"Start Quorvex when I log in"_s, this))
    , systemSignatures(new QCheckBox(u"Full and custom scans also use the system's ClamAV signatures (slower to load, "
                                     "far more threats)"_s,
                                     this))
    , keepEngineLoaded(new QCheckBox(u"Keep the scan engine loaded while Quorvex runs (full and custom scans start "
                                     "at once; uses memory)"_s,
                                     this))
    , rememberClean(new QCheckBox(u"Remember the files found clean: the next scans read only what changed"_s, this))
    , engineSizeLimit(spinBox(u"engineSizeLimit"_s, 1, 4000, u" MB"_s, this))
    , removalMode(new QComboBox(this))
    , closeChoice(new QComboBox(this))
    , itemLimit(spinBox(u"itemLimit"_s, 1, 1024 * 1024, u" MB"_s, this))
    , totalLimit(spinBox(u"totalLimit"_s, 1, 1024 * 1024, u" MB"_s, this))
    , retentionDays(spinBox(u"retentionDays"_s, 1, 36500, u" days"_s, this))
    , allowList(new QTableWidget(0, 3, this))
    , removeAllowed(new QPushButton(u"Remove from the Allow-List"_s, this))
    , allowListProblem(new QLabel(this))
    , scheduleKind(new QComboBox(this))
    , scheduleFrequency(new QComboBox(this))
    , scheduleTime(new QTimeEdit(QTime(12, 0), this))
    , applySchedule(new QPushButton(u"Set Schedule"_s, this))
    , scheduleState(new QLabel(this))
{
    setObjectName(u"settingsWindow"_s);
    setWindowTitle(u"Settings"_s);
    neverAskReview->setObjectName(u"neverAskReview"_s);
    startAtLogin->setObjectName(u"startAtLogin"_s);
    systemSignatures->setObjectName(u"systemSignatures"_s);
    // Everything but the Close button scrolls where the screen is too small for it.
    auto* content = new QWidget(this);
    content->setObjectName(u"settingsContent"_s);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(startAtLogin);
    layout->addWidget(neverAskReview);
    layout->addWidget(systemSignatures);
    keepEngineLoaded->setObjectName(u"keepEngineLoaded"_s);
    layout->addWidget(keepEngineLoaded);
    rememberClean->setObjectName(u"rememberClean"_s);
    layout->addWidget(rememberClean);
    closeChoice->setObjectName(u"closeChoice"_s);
    // Index 0 is Ask, 1 background and 2 Quit, as SettingsSection maps them.
    closeChoice->addItems({u"Ask"_s, u"Keep protecting in the background"_s, u"Quit"_s});
    auto* closeForm = new QFormLayout;
    closeForm->addRow(u"Closing the window while protection is on:"_s, closeChoice);
    layout->addLayout(closeForm);
    auto* engineForm = new QFormLayout;
    engineForm->addRow(u"Largest file full and custom scans read:"_s, engineSizeLimit);
    engineSizeLimit->setToolTip(u"Larger files are named as not scanned, and the scan is then incomplete"_s);
    layout->addLayout(engineForm);

    auto* removal = new QGroupBox(u"Removal and quarantine"_s, this);
    removalMode->setObjectName(u"removalMode"_s);
    // Index 0 is quarantine and 1 permanent delete, as SettingsSection reads them.
    removalMode->addItems({u"Move into the quarantine (can be restored)"_s, u"Delete permanently"_s});
    auto* form = new QFormLayout(removal);
    form->addRow(u"Removed items:"_s, removalMode);
    form->addRow(u"Largest item kept:"_s, itemLimit);
    form->addRow(u"Quarantine size:"_s, totalLimit);
    form->addRow(u"Keep items for:"_s, retentionDays);
    layout->addWidget(removal);

    layout->addWidget(scheduleGroup());

    // The allow-list group takes the spare height, so the table grows with the dialog.
    layout->addWidget(allowedGroup(), 1);

    // Close only rejects the dialog; there is no OK or Apply, because SettingsSection saves each
    // change as it is made.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(u"settingsScroller"_s);
    scroller->setWidget(content);
    // Being resizable, the content follows the scroll area's width, and only its height can exceed
    // it.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As wide as the settings need (a check box does not wrap); only the height scrolls.
    scroller->setMinimumWidth(content->minimumSizeHint().width() + scroller->verticalScrollBar()->sizeHint().width());
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(scroller, 1);
    outer->addWidget(buttons);
    // Tab follows the layout, top to bottom; the table is one stop, which Tab leaves.
    allowList->setTabKeyNavigation(false);
    const QList<QWidget*> order{startAtLogin,  neverAskReview,    systemSignatures, keepEngineLoaded, rememberClean, closeChoice, engineSizeLimit,
                                removalMode,   itemLimit,         totalLimit,       retentionDays,    scheduleKind,
                                scheduleFrequency, scheduleTime,  applySchedule,    allowList,        removeAllowed,
                                buttons->button(QDialogButtonBox::Close)};
    // Each widget is chained after the one before it, so Tab walks the list in order from the
    // first box to Close.
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order.at(i - 1), order.at(i));
    }
    // Room for everything where the screen has it; else no larger than the screen, scrolling.
    resize(680, 780);
    ScreenFit::fit(*this);
}

QGroupBox* SettingsWindow::scheduleGroup()
{
    auto* schedule = new QGroupBox(u"Scheduled scan"_s, this);
    scheduleKind->setObjectName(u"scheduleKind"_s);
    // Item order follows ScheduleChoice in SettingsSection: Off, Quick, FullHome, FullDisk.
    scheduleKind->addItems({u"Off"_s, u"Quick scan"_s, u"Full scan of the home folder"_s,
                            u"Full scan of the whole disk"_s});
    scheduleFrequency->setObjectName(u"scheduleFrequency"_s);
    // Index 0 is daily and 1 weekly, as SettingsSection reads and sets them.
    scheduleFrequency->addItems({u"Daily"_s, u"Weekly, on Mondays"_s});
    scheduleTime->setObjectName(u"scheduleTime"_s);
    scheduleTime->setDisplayFormat(u"HH:mm"_s);
    applySchedule->setObjectName(u"applySchedule"_s);
    scheduleState->setObjectName(u"scheduleState"_s);
    scheduleState->setWordWrap(true);
    // Plain text, so the schedule's description and error texts appear as written.
    scheduleState->setTextFormat(Qt::PlainText);
    auto* when = new QHBoxLayout();
    when->addWidget(scheduleFrequency);
    when->addWidget(new QLabel(u"at"_s, this));
    when->addWidget(scheduleTime);
    when->addStretch(1);
    when->addWidget(applySchedule);
    auto* scheduleForm = new QFormLayout(schedule);
    scheduleForm->addRow(u"Scan:"_s, scheduleKind);
    scheduleForm->addRow(u"When:"_s, when);
    scheduleForm->addRow(scheduleState);
    // A scan missed while the computer was off or asleep runs when it is back.
    const auto followKind = [this] {
        // Frequency and time can be edited only when a kind other than Off, index 0, is chosen.
        const bool on = scheduleKind->currentIndex() != 0;
        scheduleFrequency->setEnabled(on);
        scheduleTime->setEnabled(on);
    };
    connect(scheduleKind, &QComboBox::currentIndexChanged, this, followKind);
    // Run once, so the controls start out matching the initial index.
    followKind();
    return schedule;
}

QGroupBox* SettingsWindow::allowedGroup()
{
    auto* allowed = new QGroupBox(u"Always allowed"_s, this);
    allowList->setObjectName(u"allowList"_s);
    allowList->setHorizontalHeaderLabels({u"Threat"_s, u"Location"_s, u"Since"_s});
    allowList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Whole rows are selected, one at a time, and never edited in place.
    allowList->setSelectionMode(QAbstractItemView::SingleSelection);
    allowList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    allowList->setTextElideMode(Qt::ElideMiddle);
    allowList->verticalHeader()->hide();
    // These column constants are the ones SettingsSection uses to place the threat, location and
    // date.
    allowList->horizontalHeader()->setSectionResizeMode(AllowedThreat, QHeaderView::ResizeToContents);
    allowList->horizontalHeader()->setSectionResizeMode(AllowedLocation, QHeaderView::Stretch);
    allowList->horizontalHeader()->setSectionResizeMode(AllowedSince, QHeaderView::ResizeToContents);
    allowList->setMinimumHeight(120);
    removeAllowed->setObjectName(u"removeAllowed"_s);
    allowListProblem->setObjectName(u"allowListProblem"_s);
    // The "threat" property lets the style sheet colour the problem text.
    allowListProblem->setProperty("threat", true);
    allowListProblem->setWordWrap(true);
    allowListProblem->setTextFormat(Qt::PlainText);
    auto* allowedLayout = new QVBoxLayout(allowed);
    allowedLayout->addWidget(allowList);
    allowedLayout->addWidget(allowListProblem);
    allowedLayout->addWidget(removeAllowed, 0, Qt::AlignLeft);
    return allowed;
}
