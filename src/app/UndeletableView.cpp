#include "app/UndeletableView.h"

#include "app/Buttons.h"
#include "app/MessageDialog.h"
#include "scan/UndeletableItems.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

UndeletableModel::UndeletableModel(UndeletableItems& controller, QObject* parent)
    : QAbstractTableModel(parent)
    , controller(controller)
{
    connect(&controller, &UndeletableItems::rowsChanged, this, [this] {
        if (resetPending) {
            return;
        }
        resetPending = true;
        QTimer::singleShot(0, this, [this] {
            resetPending = false;
            beginResetModel();
            shownRows = static_cast<int>(this->controller.rowCount());
            endResetModel();
        });
    });
}

int UndeletableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : qMin(shownRows, static_cast<int>(controller.rowCount()));
}

int UndeletableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant UndeletableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
        return {};
    }
    return controller.cellText(u"fisierNeSters"_s, index.row());
}

QVariant UndeletableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return u"Could not be removed"_s;
    }
    return {};
}

UndeletableView::UndeletableView(UndeletableItems& controller, QWidget* parent)
    : QWidget(parent)
    , table(new QTableView(this))
    , showInFileManager(new QPushButton(u"Show in File Manager"_s, this))
    , close(new QPushButton(u"Close"_s, this))
    , controller(controller)
{
    setObjectName(u"undeletableView"_s);
    auto* title = new QLabel(u"These items could not be removed"_s, this);
    title->setProperty("headline", true);
    auto* text = new QLabel(u"They may be in use, protected, or in a folder you cannot change. Show each one in "
                            "the file manager and remove it by hand."_s,
                            this);
    text->setWordWrap(true);
    table->setObjectName(u"table"_s);
    table->setModel(new UndeletableModel(controller, table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setTextElideMode(Qt::ElideMiddle);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    showInFileManager->setObjectName(u"showInFileManager"_s);
    Buttons::setImage(showInFileManager, u"reveal"_s);
    close->setObjectName(u"close"_s);
    Buttons::setImage(close, u"close"_s);

    auto* layout = new QGridLayout(this);
    layout->addWidget(title, 0, 0, 1, 3);
    layout->addWidget(text, 1, 0, 1, 3);
    layout->addWidget(table, 2, 0, 1, 3);
    layout->addWidget(showInFileManager, 3, 0);
    layout->addWidget(close, 3, 2);
    layout->setColumnStretch(1, 1);

    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { this->controller.setSelectedRow(current.isValid() ? current.row() : -1); });
    connect(table->model(), &QAbstractItemModel::modelReset, this, [this] { this->controller.setSelectedRow(-1); });
    connect(showInFileManager, &QPushButton::clicked, this, [this] { this->controller.showInFileManager(); });
    connect(table, &QTableView::doubleClicked, this, [this] { this->controller.showInFileManager(); });
    connect(close, &QPushButton::clicked, this, [this] { this->controller.close(); });
}

UndeletableNotice::UndeletableNotice(UndeletableItems& controller, QWidget* parent)
    : QDialog(parent)
    , showItems(new QPushButton(u"Show Items"_s, this))
{
    QVBoxLayout* layout = frameMessageDialog(
        this, u"undeletableNotice"_s, u"Some items could not be removed"_s, u"Some malware could not be deleted"_s,
        u"Quorvex removed what it could. A few items are still there; see which ones and remove them by hand."_s);
    auto* buttons = new QDialogButtonBox(this);
    showItems->setObjectName(u"showItems"_s);
    showItems->setDefault(true);
    buttons->addButton(showItems, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    connect(showItems, &QPushButton::clicked, this, [&controller] { controller.showItems(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

HiddenFilesWindow::HiddenFilesWindow(UndeletableItems& controller, QWidget* parent)
    : QDialog(parent)
    , terminal(new QPushButton(u"Open Terminal"_s, this))
    , copy(new QPushButton(u"Copy Command"_s, this))
    , reveal(new QPushButton(u"Show Anyway"_s, this))
    , copied(new QLabel(this))
{
    QVBoxLayout* layout = frameMessageDialog(
        this, u"hiddenFilesWindow"_s, u"Hidden item"_s, u"This item is hidden"_s,
        u"Its name begins with a dot, so the file manager does not show it until hidden files are shown. Copy the "
        "command below, paste it in a terminal, then show the item."_s);
    auto* command = new QLabel(UndeletableItems::showHiddenFilesCommand(), this);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setProperty("code", true);
    terminal->setObjectName(u"openTerminal"_s);
    Buttons::setImage(terminal, u"terminal"_s);
    copy->setObjectName(u"copyCommand"_s);
    Buttons::setImage(copy, u"copy"_s);
    reveal->setObjectName(u"hiddenFilesUnderstood"_s);
    Buttons::setImage(reveal, u"reveal"_s);
    copied->setObjectName(u"copied"_s);
    auto* row = new QHBoxLayout;
    row->addWidget(terminal);
    row->addWidget(copy);
    row->addWidget(copied);
    row->addStretch(1);
    row->addWidget(reveal);
    layout->addWidget(command);
    layout->addLayout(row);
    connect(terminal, &QPushButton::clicked, this, [&controller] { controller.openTerminalHere(); });
    connect(copy, &QPushButton::clicked, this, [&controller] { controller.copyCommand(); });
    connect(&controller, &UndeletableItems::copiedChanged, this, [this, &controller] { copied->setText(controller.copied()); });
    connect(reveal, &QPushButton::clicked, this, [this, &controller] {
        controller.hiddenFilesUnderstood();
        accept();
    });
}
