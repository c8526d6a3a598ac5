#include "app/ResultsView.h"

#include "app/Alerts.h"
#include "app/Buttons.h"
#include "app/ResultsModel.h"
#include "app/ScanPresenter.h"
#include "scan/ScanSession.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

using namespace Qt::StringLiterals;

ResultsView::ResultsView(ScanSession& session, QWidget* parent)
    : QWidget(parent)
    , detectionSummary(new QLabel(this))
    , customTable(new QTableView(this))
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
    detectionSummary->setProperty("headline", true);
    detectionSummary->setProperty("threat", true);
    customTable->setObjectName(u"customTable"_s);
    customTable->setModel(model);
    // A click selects for removal; the table shows no highlighting of its own.
    customTable->setSelectionMode(QAbstractItemView::NoSelection);
    customTable->setFocusPolicy(Qt::StrongFocus);
    customTable->setTextElideMode(Qt::ElideMiddle);
    customTable->setWordWrap(false);
    customTable->verticalHeader()->hide();
    customTable->horizontalHeader()->setSectionResizeMode(ResultsModel::Marker, QHeaderView::Fixed);
    customTable->horizontalHeader()->resizeSection(ResultsModel::Marker, 36);
    customTable->horizontalHeader()->setSectionResizeMode(ResultsModel::File, QHeaderView::Stretch);
    customTable->horizontalHeader()->setSectionResizeMode(ResultsModel::Malware, QHeaderView::Interactive);
    customTable->horizontalHeader()->resizeSection(ResultsModel::Malware, 220);
    customTable->setIconSize(QSize(20, 20));
    deleteButton->setObjectName(u"deleteButton"_s);
    deleteButton->setIconSize(QSize(160, 40));
    deleteButton->setFlat(true);
    exportButton->setObjectName(u"exportButton"_s);
    Buttons::setImage(exportButton, u"export"_s);
    allowButton->setObjectName(u"allowButton"_s);
    allowButton->setToolTip(u"Never report the selected items again while they stay as they are"_s);
    closeButton->setObjectName(u"closeButton"_s);
    Buttons::setImage(closeButton, u"close"_s);
    removalProgress->setObjectName(u"removalProgress"_s);
    removalProgress->setTextVisible(false);
    removalProgress->setMaximumHeight(6);
    stopRemoval->setObjectName(u"stopRemoval"_s);
    Buttons::setImage(stopRemoval, u"stop"_s);

    auto* layout = new QGridLayout(this);
    layout->addWidget(detectionSummary, 0, 0, 1, 4);
    layout->addWidget(customTable, 1, 0, 1, 4);
    layout->addWidget(removalStatus, 2, 0, 1, 3);
    layout->addWidget(stopRemoval, 2, 3, Qt::AlignRight);
    layout->addWidget(removalProgress, 3, 0, 1, 4);
    layout->addWidget(deleteButton, 4, 0);
    layout->addWidget(allowButton, 4, 1, Qt::AlignLeft);
    layout->addWidget(exportButton, 4, 2);
    layout->addWidget(closeButton, 4, 3);
    layout->setColumnStretch(1, 1);

    connect(customTable, &QTableView::clicked, this,
            [this](const QModelIndex& index) { this->session.tableRowClicked(index.row()); });
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        if (this->session.hasSelection()) {
            this->session.removeSelected();
        } else {
            this->session.removeAll();
        }
    });
    connect(allowButton, &QPushButton::clicked, this, [this] {
        QString problem;
        this->session.allowSelected(&problem);
        if (!problem.isEmpty()) {
            Alerts::warning(window(), u"Not every item was allowed"_s, problem);
        }
    });
    connect(exportButton, &QPushButton::clicked, this, &ResultsView::exportPaths);
    connect(closeButton, &QPushButton::clicked, this, [this] { this->session.closeResults(); });
    connect(stopRemoval, &QPushButton::clicked, this, [this] { this->session.stopRemoval(); });
    connect(&session, &ScanSession::progressChanged, this, &ResultsView::present);
    connect(&session, &ScanSession::removalRefused, this,
            [this](const QString& reason) { Alerts::warning(window(), u"Nothing was removed"_s, reason); });
    present();
}

void ResultsView::present()
{
    const ScanProgress& display = session.progress();
    detectionSummary->setText(ScanPresenter::detectionSummary(session.outcome()));
    const bool selection = session.hasSelection();
    Buttons::setImage(deleteButton, ScanPresenter::deleteButtonImage(selection));
    deleteButton->setAccessibleName(selection ? u"Delete the selected items"_s : u"Delete all detected items"_s);
    deleteButton->setToolTip(deleteButton->accessibleName());
    deleteButton->setEnabled(!display.removing && display.buttonsEnabled);
    allowButton->setEnabled(!display.removing && display.buttonsEnabled && selection);
    exportButton->setEnabled(!display.removing);
    closeButton->setEnabled(!display.removing);
    removalStatus->setText(ScanPresenter::removalStatus(display));
    removalStatus->setVisible(display.removing);
    stopRemoval->setVisible(display.removing);
    removalProgress->setVisible(display.removing);
    removalProgress->setMaximum(qMax(1, static_cast<int>(display.progressMaximum)));
    removalProgress->setValue(static_cast<int>(display.progressValue));
}

void ResultsView::exportPaths()
{
    auto* dialog = new QFileDialog(window(), u"Export the detected paths"_s);
    dialog->setObjectName(u"exportDialog"_s);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(u"Text files (*.%1)"_s.arg(ScanSession::exportFileType()));
    dialog->setDefaultSuffix(ScanSession::exportFileType());
    dialog->selectFile(ScanSession::exportProposedName() + u'.' + ScanSession::exportFileType());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        const Result written = session.exportPaths(file);
        if (!written) {
            Alerts::warning(window(), u"The list was not exported"_s, written.reason());
        }
    });
    dialog->open();
}
