#include "app/ResultsView.h"

#include "app/Alerts.h"
#include "app/Buttons.h"
#include "app/NamedImages.h"
#include "app/ScanPresenter.h"
#include "scan/ScanSession.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

using namespace Qt::StringLiterals;

ResultsModel::ResultsModel(ScanSession& session, QObject* parent)
    : QAbstractTableModel(parent)
    , session(session)
    , shownRows(session.rowCount())
{
    connect(&session, &ScanSession::rowsChanged, this, &ResultsModel::rowsArrived);
    connect(&session, &ScanSession::progressChanged, this, &ResultsModel::selectionChanged);
}

void ResultsModel::rowsArrived()
{
    if (resetPending) {
        return;
    }
    resetPending = true;
    QTimer::singleShot(0, this, [this] {
        resetPending = false;
        beginResetModel();
        shownRows = session.rowCount();
        endResetModel();
    });
}

void ResultsModel::selectionChanged()
{
    if (shownRows > 0) {
        emit dataChanged(index(0, Marker), index(static_cast<int>(shownRows) - 1, Marker), {Qt::DecorationRole});
    }
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(qMin(shownRows, session.rowCount()));
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (index.column()) {
    case Marker:
        if (role == Qt::DecorationRole) {
            return NamedImages::icon(session.isRowSelected(index.row()) ? u"stergeSel.png"_s : u"check.png"_s);
        }
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
            return session.isRowSelected(index.row()) ? u"Selected for removal"_s : u"Not selected"_s;
        }
        return {};
    case File:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            return session.cellText(u"file"_s, index.row());
        }
        return {};
    case Malware:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            return session.cellText(u"malware"_s, index.row());
        }
        return {};
    default:
        return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case File:
        return u"File"_s;
    case Malware:
        return u"Threat"_s;
    default:
        return QString();
    }
}

ResultsView::ResultsView(ScanSession& session, QWidget* parent)
    : QWidget(parent)
    , detectionSummary(new QLabel(this))
    , customTable(new QTableView(this))
    , deleteButton(new QPushButton(this))
    , exportButton(new QPushButton(u"Export List..."_s, this))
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
