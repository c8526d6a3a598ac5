/*
 * Builds the results page: a headline, the scanned system's root, the table over ResultsModel, a
 * select-all box, the delete, allow, export and close buttons, and a removal progress row. Clicks,
 * Space and select-all go straight to the session's detection table. When the session signals
 * progress or row changes, present() rereads it and sets every text, enabled state and visibility
 * afresh. Deleting asks in a window-modal box only when removal deletes for good. Export goes
 * through a save dialog, and failures of either are reported in alerts.
 */
#include "app/ResultsView.h"

#include "app/Alerts.h"
#include "app/Buttons.h"
#include "app/ResultsModel.h"
#include "app/ScanPresenter.h"
#include "base/PathText.h"
#include "scan/ScanSession.h"

#include <QCheckBox>
#include <QStyle>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

using namespace Qt::StringLiterals;

ResultsView::ResultsView(ScanSession& session, QWidget* parent)
    : QWidget(parent)
    , detectionSummary(new QLabel(this))
    , systemRoot(new QLabel(this))
    , customTable(new QTableView(this))
    , selectAll(new QCheckBox(u"Select all"_s, this))
    , deleteButton(new QPushButton(this))
    , exportButton(new QPushButton(u"Export List..."_s, this))
    , allowButton(new QPushButton(u"Always Allow"_s, this))
    , closeButton(new QPushButton(u"Close"_s, this))
    , removalProgress(new QProgressBar(this))
    , removalStatus(new QLabel(this))
    , stopRemoval(new QPushButton(u"Stop"_s, this))
    , session(session)
    , model(new ResultsModel(session, this))
{
    setObjectName(u"resultsView"_s);
    // Paths and engine texts are shown as they are, never as markup.
    detectionSummary->setTextFormat(Qt::PlainText);
    removalStatus->setTextFormat(Qt::PlainText);
    detectionSummary->setObjectName(u"detectionSummary"_s);
    detectionSummary->setWordWrap(true);
    // Dynamic properties read by the style; "threat" starts true and present() changes it with a
    // repolish.
    detectionSummary->setProperty("headline", true);
    detectionSummary->setProperty("threat", true);
    systemRoot->setObjectName(u"systemRoot"_s);
    systemRoot->setTextFormat(Qt::PlainText);
    systemRoot->setWordWrap(true);
    systemRoot->setProperty("subheadline", true);
    deleteButton->setObjectName(u"deleteButton"_s);
    deleteButton->setProperty("primary", true);
    deleteButton->setDefault(true);
    exportButton->setObjectName(u"exportButton"_s);
    Buttons::setImage(exportButton, u"export"_s);
    allowButton->setObjectName(u"allowButton"_s);
    allowButton->setToolTip(u"Never report the selected items again while they stay as they are"_s);
    closeButton->setObjectName(u"closeButton"_s);
    Buttons::setImage(closeButton, u"close"_s);
    removalProgress->setObjectName(u"removalProgress"_s);
    removalProgress->setTextVisible(false);
    // A thin bar with no text, sized to sit under the status line.
    removalProgress->setMaximumHeight(6);
    stopRemoval->setObjectName(u"stopRemoval"_s);
    Buttons::setImage(stopRemoval, u"stop"_s);

    setUpTable();
    layOut();
    connectControls();
    // Called last, after the widgets are laid out and connected, so they show the session's state
    // before any signal arrives.
    present();
}

void ResultsView::setUpTable()
{
    customTable->setObjectName(u"customTable"_s);
    customTable->setModel(model);
    // A click selects for removal; the table shows no highlighting of its own.
    customTable->setSelectionMode(QAbstractItemView::NoSelection);
    customTable->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the table for the buttons after it; the arrows move between rows.
    customTable->setTabKeyNavigation(false);
    // The view sees the table's key presses and focus changes before the table handles them; see
    // eventFilter.
    customTable->installEventFilter(this);
    selectAll->setObjectName(u"selectAll"_s);
    customTable->setTextElideMode(Qt::ElideMiddle);
    customTable->setWordWrap(false);
    customTable->verticalHeader()->hide();
    // The marker column stays 36 px wide, the file column takes the remaining width, and the
    // threat column starts at 220 px and can be resized by the user.
    customTable->horizontalHeader()->setSectionResizeMode(ResultsModel::Marker, QHeaderView::Fixed);
    customTable->horizontalHeader()->resizeSection(ResultsModel::Marker, 36);
    customTable->horizontalHeader()->setSectionResizeMode(ResultsModel::File, QHeaderView::Stretch);
    customTable->horizontalHeader()->setSectionResizeMode(ResultsModel::Malware, QHeaderView::Interactive);
    customTable->horizontalHeader()->resizeSection(ResultsModel::Malware, 220);
    customTable->setIconSize(QSize(20, 20));
}

void ResultsView::layOut()
{
    // Four columns and six rows; the headline, table and progress bar span all four columns.
    auto* layout = new QGridLayout(this);
    layout->addWidget(detectionSummary, 0, 0, 1, 4);
    layout->addWidget(systemRoot, 1, 0, 1, 3);
    layout->addWidget(selectAll, 1, 3, Qt::AlignRight);
    layout->addWidget(customTable, 2, 0, 1, 4);
    layout->addWidget(removalStatus, 3, 0, 1, 3);
    layout->addWidget(stopRemoval, 3, 3, Qt::AlignRight);
    layout->addWidget(removalProgress, 4, 0, 1, 4);
    layout->addWidget(deleteButton, 5, 0);
    layout->addWidget(allowButton, 5, 1, Qt::AlignLeft);
    layout->addWidget(exportButton, 5, 2);
    layout->addWidget(closeButton, 5, 3);
    // Only column 1 stretches, so the delete button stays at the left and export and close are
    // pushed to the right.
    layout->setColumnStretch(1, 1);
}

void ResultsView::connectControls()
{
    connect(customTable, &QTableView::clicked, this,
            [this](const QModelIndex& index) { this->session.results().tableRowClicked(index.row()); });
    const QList<QWidget*> tabOrder{selectAll, customTable, deleteButton, allowButton, exportButton, closeButton, stopRemoval};
    // Chains each pair in turn: selectAll to table, table to delete, and so on, ending with
    // stopRemoval.
    for (qsizetype i = 1; i < tabOrder.size(); ++i) {
        QWidget::setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));
    }
    connect(selectAll, &QCheckBox::clicked, this, [this](bool on) { this->session.results().selectAll(on); });
    connect(deleteButton, &QPushButton::clicked, this, &ResultsView::remove);
    connect(allowButton, &QPushButton::clicked, this, [this] {
        QString problem;
        // Fills `problem` with what could not be allowed; an empty text means there is nothing to
        // warn about.
        this->session.results().allowSelected(&problem);
        if (!problem.isEmpty()) {
            Alerts::warning(window(), u"Not every item was allowed"_s, problem);
        }
    });
    connect(exportButton, &QPushButton::clicked, this, &ResultsView::exportPaths);
    connect(stopRemoval, &QPushButton::clicked, this, [this] { this->session.results().stopRemoval(); });
    // The buttons were off while it ran: the keyboard goes back to what remains, not elsewhere.
    connect(&session, &ScanSession::removalFinished, this, [this] {
        if (isVisible()) {
            customTable->setFocus();
        }
    });
    // Both signals lead to a full redraw, because counts, the selection and the removal state all
    // feed the same labels and buttons.
    connect(&session, &ScanSession::progressChanged, this, &ResultsView::present);
    connect(&session, &ScanSession::rowsChanged, this, &ResultsView::present);
    connect(&session.results(), &DetectionTable::removalRefused, this,
            [this](const QString& reason) { Alerts::warning(window(), u"Nothing was removed"_s, reason); });
}

void ResultsView::remove()
{
    DetectionTable& table = session.results();
    const bool selection = table.hasSelection();
    // `selection` is captured by value at the click, so a confirmed delete acts on the same choice
    // its question counted, even if the table changes while the box is open.
    const auto start = [&table, selection] {
        if (selection) {
            table.removeSelected();
        } else {
            table.removeAll();
        }
    };
    // Kept in the quarantine, a removal can be undone; deleted for good, it cannot: asked first,
    // naming how many.
    if (!table.removesPermanently()) {
        start();
        return;
    }
    // Example: 3 selected gives "Delete 3 items permanently?"; with no selection, every remaining
    // threat is counted.
    const qsizetype count = selection ? table.selectedPaths().size() : table.remainingThreats();
    const QString question = count == 1 ? u"Delete 1 item permanently?"_s : u"Delete %1 items permanently?"_s.arg(count);
    // Parented to the window and deleted on close; open() returns at once, so remove() ends before
    // the answer arrives.
    auto* box = new QMessageBox(QMessageBox::Warning, question, question, QMessageBox::Cancel, window());
    box->setInformativeText(u"Removal is set to delete: the items will not be kept in the quarantine, and this cannot "
                            "be undone."_s);
    box->setObjectName(u"confirmPermanentRemoval"_s);
    QPushButton* confirm = box->addButton(u"Delete Permanently"_s, QMessageBox::DestructiveRole);
    // Cancel is the default, so Enter alone never deletes.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [box, confirm, start] {
        // Cancel, Escape or closing the box leaves another clicked button, so nothing starts.
        if (box->clickedButton() == confirm) {
            start();
        }
    });
    box->open();
}

void ResultsView::present()
{
    const ScanProgress& display = session.progress();
    // After a removal of some of them, how many are left is said with what was found.
    const bool earlier = session.results().showsRemaining();
    const qsizetype remaining = session.results().remainingThreats();
    // Threats earlier scans left are said as such: the last scan may have found none of them.
    QString summary = !earlier          ? ScanPresenter::detectionSummary(session.outcome())
                      : remaining == 1 ? u"1 threat found by an earlier scan remains"_s
                      : remaining > 1  ? u"%1 threats found by earlier scans remain"_s.arg(remaining)
                                       : QString();
    // Example: a scan reported its findings, a removal ran, and 2 rows remain; the headline then
    // ends in "; 2 remain".
    if (!earlier && !summary.isEmpty() && session.outcome().removal && remaining > 0) {
        summary += remaining == 1 ? u"; 1 remains"_s : u"; %1 remain"_s.arg(remaining);
    } else if (session.outcome().removal && session.results().rowCount() == 0) {
        // Nothing is left in the table: the headline says where it all went, not what was found.
        summary = ScanOutcome::removalMessage(*session.outcome().removal).second;
    }
    detectionSummary->setText(summary);
    // Red while threats are in the table; what a removal did is no threat.
    const bool threatening = session.results().rowCount() > 0;
    // Style sheets do not re-evaluate a dynamic property selector by themselves, so the widget is
    // unpolished and polished, but only when the value flips.
    if (detectionSummary->property("threat").toBool() != threatening) {
        detectionSummary->setProperty("threat", threatening);
        detectionSummary->style()->unpolish(detectionSummary);
        detectionSummary->style()->polish(detectionSummary);
    }
    const QString root = session.results().systemRoot();
    systemRoot->setText(u"Paths of the system scanned at %1"_s.arg(root));
    // Hidden when the scanned root is "/", where paths need no prefix.
    systemRoot->setVisible(root != u"/"_s);
    const bool selection = session.results().hasSelection();
    const bool permanent = session.results().removesPermanently();
    // The button acts on the selection if there is one, otherwise on every remaining threat, so
    // its text and enabled state use that count.
    const qsizetype count = selection ? session.results().selectedPaths().size() : session.results().remainingThreats();
    deleteButton->setText(ScanPresenter::removeButtonText(selection, count, permanent));
    deleteButton->setToolTip(permanent ? u"Delete for good; nothing can be restored"_s
                                       : u"Move into the quarantine, from where it can be restored"_s);
    // Off during a removal, while the display disables buttons, or with nothing to remove.
    deleteButton->setEnabled(!display.removing && display.buttonsEnabled && count > 0);
    allowButton->setEnabled(!display.removing && display.buttonsEnabled && selection);
    const qsizetype rows = session.results().rowCount();
    selectAll->setEnabled(!display.removing && rows > 0);
    // Checked only when every remaining threat is selected; with 4 remaining and 4 selected it is
    // checked, while the row and selection checks keep 0 of 0 from counting.
    selectAll->setChecked(rows > 0 && session.results().selectedPaths().size() == session.results().remainingThreats() && selection);
    exportButton->setEnabled(!display.removing);
    closeButton->setEnabled(!display.removing);
    removalStatus->setText(ScanPresenter::removalStatus(display));
    removalStatus->setVisible(display.removing);
    stopRemoval->setVisible(display.removing);
    removalProgress->setVisible(display.removing);
    // A maximum of 0 would turn the bar into a busy indicator, so it is at least 1.
    removalProgress->setMaximum(qMax(1, static_cast<int>(display.progressMaximum)));
    removalProgress->setValue(static_cast<int>(display.progressValue));
}

bool ResultsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == customTable && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only an unmodified Space is taken; it is consumed even with no rows, so the table never
        // acts on it.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            QModelIndex current = customTable->currentIndex();
            // With no current row, the first row's file cell becomes current, so the first Space
            // marks row 0.
            if (!current.isValid() && customTable->model()->rowCount() > 0) {
                current = customTable->model()->index(0, ResultsModel::File);
                customTable->setCurrentIndex(current);
            }
            if (current.isValid()) {
                session.results().tableRowClicked(current.row());
            }
            return true;
        }
    }
    // On focus with no current row, the first row becomes current.
    if (watched == customTable && event->type() == QEvent::FocusIn && !customTable->currentIndex().isValid() &&
        customTable->model()->rowCount() > 0) {
        // Focus lands on the first row, so the arrows and Space work at once.
        customTable->setCurrentIndex(customTable->model()->index(0, ResultsModel::File));
    }
    // Every other event, and the focus event too, goes on to the base handling.
    return QWidget::eventFilter(watched, event);
}

void ResultsView::exportPaths()
{
    auto* dialog = new QFileDialog(window(), u"Export the detected paths"_s);
    dialog->setObjectName(u"exportDialog"_s);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The filter and the default suffix both use the table's export file type, so a name typed
    // without one gets it added.
    dialog->setNameFilter(u"Text files (*.%1)"_s.arg(DetectionTable::exportFileType()));
    dialog->setDefaultSuffix(DetectionTable::exportFileType());
    // Documents first: where a user looks for what they saved; else the home folder, never the
    // folder the program happened to start in.
    const QString documents = session.context().process.documentsFolder;
    dialog->setDirectory(!documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath());
    dialog->selectFile(DetectionTable::exportProposedName() + u'.' + DetectionTable::exportFileType());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Emitted only when the user accepts a file; cancelling does nothing.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        const Result written = session.results().exportPaths(file);
        // The result converts to false on failure and carries the reason shown in the alert.
        if (!written) {
            Alerts::warning(window(), u"The list was not exported"_s, written.reason());
            return;
        }
        // The saved path is shown through PathText::forText.
        Alerts::information(window(), u"The list was exported"_s,
                            u"The detected paths are in %1"_s.arg(PathText::forText(file)));
    });
    dialog->open();
}
