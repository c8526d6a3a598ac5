/*
 * Builds the scan screen, with three scan cards, a progress card and the result lines, and keeps
 * it in step with ScanSession and ScanController. Each change either of them signals calls
 * present. So does each one-second tick while a scan runs. present reads the session's progress
 * and outcome afresh and rewrites every label, the bar and the enabled state of the buttons.
 * Clicks and the custom-scan menu go straight to the session. The status line keeps its full text
 * so it can be elided again on each resize.
 */
#include "app/ScanView.h"

#include "app/ScanController.h"

#include "app/Alerts.h"
#include "app/Buttons.h"
#include "app/DialogOpenPanel.h"
#include "app/ScanPresenter.h"
#include "scan/ScanSession.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// A card is a tool button showing a title and a one-line description on two lines, with the title
// as its accessible name and the description as its tip. The "card" property lets the style sheet
// pick it out.
QToolButton* scanCard(const QString& name, const QString& image, const QString& title, const QString& line,
                      QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(title + u'\n' + line);
    button->setAccessibleName(title);
    button->setToolTip(line);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(48, 48));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(88);
    button->setProperty("card", true);
    Buttons::setImage(button, image);
    return button;
}

} // namespace

ScanView::ScanView(ScanSession& session, ScanController& controller, DialogOpenPanel& panel, QWidget* parent)
    : QWidget(parent)
    , quickScanButton(scanCard(u"quickScanButton"_s, u"quick_scan"_s, u"Quick Scan"_s,
                           u"Known threats, usual places"_s, this))
    , fullScanButton(scanCard(u"fullScanButton"_s, u"full_scan"_s, u"Full Scan"_s,
                           u"Home folder or whole disk"_s, this))
    , customScanButton(scanCard(u"customScanButton"_s, u"custom_scan"_s, u"Custom Scan"_s,
                             u"A file or folder"_s, this))
    , linesRead(new QLabel(this))
    , progressBar(new QProgressBar(this))
    , progressPercent(new QLabel(this))
    , detectionCount(new QLabel(this))
    , statusText(new QLabel(this))
    , resultMessage(new QLabel(this))
    , resultNote(new QLabel(this))
    , pace(new QLabel(this))
    , stopButton(new QPushButton(u"Stop"_s, this))
    , session(session)
    , controller(controller)
    , panel(panel)
{
    // This is the name ScanPresenter::viewName gives the scan view.
    setObjectName(u"scanView"_s);
    // Paths and engine texts are shown as they are, never as markup.
    statusText->setTextFormat(Qt::PlainText);
    resultMessage->setTextFormat(Qt::PlainText);
    linesRead->setObjectName(u"linesRead"_s);
    progressBar->setObjectName(u"progressBar"_s);
    // With no text and a height of 6, the bar is a thin line; the percentage has its own label.
    progressBar->setTextVisible(false);
    progressBar->setMaximumHeight(6);
    progressPercent->setObjectName(u"progressPercent"_s);
    detectionCount->setObjectName(u"detectionCount"_s);
    statusText->setObjectName(u"statusText"_s);
    // A long path being scanned never widens the window.
    statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    resultMessage->setObjectName(u"resultMessage"_s);
    resultMessage->setProperty("headline", true);
    resultMessage->setWordWrap(true);
    resultNote->setObjectName(u"resultNote"_s);
    resultNote->setProperty("subheadline", true);
    resultNote->setWordWrap(true);
    resultNote->setTextFormat(Qt::PlainText);
    resultNote->hide();
    stopButton->setObjectName(u"stopButton"_s);
    stopButton->setAccessibleName(u"Stop the scan"_s);
    Buttons::setImage(stopButton, u"stop"_s);
    // Numbers that change under the eye keep their width.
    QFont tabular = progressPercent->font();
    tabular.setFamily(u"monospace"_s);
    tabular.setStyleHint(QFont::TypeWriter);
    progressPercent->setFont(tabular);
    pace->setObjectName(u"pace"_s);
    pace->setFont(tabular);
    pace->setProperty("subheadline", true);
    // While a scan runs, the timer redraws once a second, so the pace moves even when the session
    // reports nothing new.
    tick.setInterval(1000);
    connect(&tick, &QTimer::timeout, this, &ScanView::present);
    detectionCount->setFont(tabular);

    // progressCard lays out widgets made in the member initializers, so it has to run after them.
    QWidget* progress = progressCard();

    auto* layout = new QGridLayout(this);
    layout->addWidget(quickScanButton, 0, 0);
    layout->addWidget(fullScanButton, 0, 1);
    layout->addWidget(customScanButton, 0, 2);
    layout->addWidget(progress, 1, 0, 1, 3);
    layout->addWidget(resultMessage, 2, 0, 1, 3);
    layout->addWidget(resultNote, 3, 0, 1, 3);
    layout->setRowStretch(4, 1);
    // The cards, built with text beside the icon, are switched to text under the icon and a taller
    // minimum once all three are in the grid.
    for (QToolButton* card : {quickScanButton, fullScanButton, customScanButton}) {
        card->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        card->setMinimumHeight(120);
    }
    linesRead->setFont(tabular);

    // The custom scan asks first whether a folder or a file is meant.
    auto* what = new QMenu(customScanButton);
    what->setObjectName(u"customScanMenu"_s);
    connect(what->addAction(u"A Folder..."_s), &QAction::triggered, this, [this] {
        // Both actions first tell the panel whether to ask for a folder or a file, then go through
        // the same session call to start the folder scan.
        this->panel.chooseFoldersNext(true);
        this->session.startFolderScan();
    });
    connect(what->addAction(u"A File..."_s), &QAction::triggered, this, [this] {
        this->panel.chooseFoldersNext(false);
        this->session.startFolderScan();
    });
    customScanButton->setMenu(what);
    // With InstantPopup, a click opens the menu at once, so this card never starts a scan by
    // itself.
    customScanButton->setPopupMode(QToolButton::InstantPopup);
    connect(fullScanButton, &QToolButton::clicked, this, [this] { this->session.startFullScan(); });

    connect(quickScanButton, &QToolButton::clicked, this, [this] { this->session.startQuickScan(); });
    connect(stopButton, &QPushButton::clicked, this, [this] { this->session.stopScan(); });
    // Both sources trigger a full redraw; present reads everything again rather than only what
    // changed.
    connect(&session, &ScanSession::progressChanged, this, &ScanView::present);
    connect(&controller, &ScanController::changed, this, &ScanView::present);
    connect(&session, &ScanSession::scanRefused, this,
            [this](const QString& reason) { Alerts::warning(window(), u"The scan did not start"_s, reason); });
    // The first call shows whatever state the session already has.
    present();
}

QWidget* ScanView::progressCard()
{
    // The card is a grid: status and Stop on the first row, then the bar across all three columns.
    // Percent, pace and detections come next, and the file count sits on the last row.
    auto* progress = new QWidget(this);
    progress->setProperty("card", true);
    auto* progressLayout = new QGridLayout(progress);
    progressLayout->addWidget(statusText, 0, 0, 1, 2);
    progressLayout->addWidget(stopButton, 0, 2, Qt::AlignRight);
    progressLayout->addWidget(progressBar, 1, 0, 1, 3);
    auto* percentAndPace = new QHBoxLayout;
    percentAndPace->addWidget(progressPercent);
    percentAndPace->addWidget(pace);
    percentAndPace->addStretch(1);
    progressLayout->addLayout(percentAndPace, 2, 0);
    auto* files = new QLabel(u"Files:"_s, progress);
    progressLayout->addWidget(files, 3, 1, Qt::AlignRight);
    progressLayout->addWidget(linesRead, 3, 2);
    auto* detections = new QLabel(u"Detections:"_s, progress);
    progressLayout->addWidget(detections, 2, 1, Qt::AlignRight);
    progressLayout->addWidget(detectionCount, 2, 2);
    // Column 0 takes the spare width, so the labels in columns 1 and 2 stay packed to the right.
    progressLayout->setColumnStretch(0, 1);
    return progress;
}

void ScanView::present()
{
    // The view counts as idle while the buttons are enabled or while the user is still picking
    // what to scan.
    const ScanProgress& progress = session.progress();
    // Busy only while a scan waits for its count; an idle bar is empty, never busy.
    const bool idle = progress.buttonsEnabled || progress.choosingTarget;
    // When idle, a maximum of 1 and a value of 0 leave the bar empty. While running, a maximum of
    // 0 from the progress gives the bar a zero range, which QProgressBar shows as busy.
    progressBar->setMaximum(idle ? 1 : static_cast<int>(progress.progressMaximum));
    progressBar->setValue(idle ? 0 : static_cast<int>(progress.progressValue));
    // Idle, the panel keeps no stale percentage; the counts stay beside the last scan's result only.
    const bool counted = !idle || controller.outcomeShown();
    progressPercent->setText(idle ? QString() : ScanPresenter::percentText(progress));
    // The en dash stands for "no count" while idle with no outcome shown.
    detectionCount->setText(counted ? QString::number(progress.detectionCount) : u"–"_s);
    // The status goes through showStatus so it is elided to the label's width.
    showStatus(ScanPresenter::statusText(progress));
    // Running: not while the open panel is still asking what to scan.
    const bool running = session.isScanning() && !progress.choosingTarget;
    // The clock starts on the first redraw that finds a scan running and is invalidated on the
    // first that finds none, so it measures the current scan only. The timer follows the clock.
    if (running && !clock.isValid()) {
        clock.start();
        tick.start();
    } else if (!running && clock.isValid()) {
        clock.invalidate();
        tick.stop();
    }
    // The pace of a running engine scan: time taken, and files per second once a second went by.
    const bool engineReading = running && progress.phase == ScanProgress::Phase::Scanning;
    pace->setVisible(engineReading);
    if (engineReading) {
        // The linesRead count is the file count behind the rate.
        pace->setText(ScanPresenter::paceText(clock.elapsed(), progress.linesRead));
    }
    resultMessage->setText(ScanPresenter::resultMessage(controller.outcomeShown(), session.outcome()));
    // What was not scanned, by name, where the summary only counts it.
    resultMessage->setToolTip(resultMessage->text().isEmpty() ? QString()
                                                              : ScanPresenter::unscannedDetails(session.outcome()));
    // Only a clean scan is said in the plain colour: anything that did not look at everything is a warning.
    const ScanOutcome::Verdict verdict = session.outcome().verdict();
    // Every verdict except Clean and Threats gets the warning property.
    resultMessage->setProperty("warning", verdict != ScanOutcome::Verdict::Clean && verdict != ScanOutcome::Verdict::Threats);
    resultMessage->setProperty("clean", verdict == ScanOutcome::Verdict::Clean);
    // The properties feed style sheet selectors, and the sheet is applied again only after
    // unpolish and polish.
    resultMessage->style()->unpolish(resultMessage);
    resultMessage->style()->polish(resultMessage);
    // The note depends on the result sentence: with no sentence there is no note, and the label
    // hides whenever the note is empty.
    const QString note = resultMessage->text().isEmpty() ? QString() : ScanPresenter::resultNote(session.outcome());
    resultNote->setText(note);
    resultNote->setVisible(!note.isEmpty());
    linesRead->setText(counted ? QString::number(progress.linesRead) : u"–"_s);
    for (QToolButton* card : {quickScanButton, fullScanButton, customScanButton}) {
        // The cards can be used only when the progress allows a new scan.
        card->setEnabled(progress.buttonsEnabled);
    }
    // Stop is enabled only while a running scan is no longer waiting for its target.
    stopButton->setEnabled(running);
}

void ScanView::showStatus(const QString& text)
{
    // The full text is kept so resizeEvent can elide it again at the new width.
    fullStatus = text;
    // A floor of 80 pixels means a label not yet laid out, whose width may be 0, still shows some
    // text rather than only an ellipsis.
    const int width = qMax(80, statusText->width());
    // Eliding in the middle keeps both the start of a long path and its file name.
    statusText->setText(statusText->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
    // The tip always holds the whole text.
    statusText->setToolTip(text);
}

void ScanView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The base class handles the event first; then the status is elided again for the label's new
    // width.
    showStatus(fullStatus);
}
