/*
 * Builds the undeletable-items page: a headline, an explanation, a single-selection table over
 * UndeletableModel and two buttons. The current row is pushed to the controller as a row number,
 * or -1 for none. The Show in File Manager button and a double-click both call the controller,
 * which finds the chosen item; Close also goes through the controller.
 */
#include "app/UndeletableView.h"

#include "app/Buttons.h"
#include "app/UndeletableModel.h"
#include "app/UndeletableItems.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

using namespace Qt::StringLiterals;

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
    // The model is parented to the table, so it is deleted with the table.
    table->setModel(new UndeletableModel(controller, table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Long paths are shortened in the middle, so both the start of the path and the item's name
    // stay visible.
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
    // Only the empty middle column stretches, which pushes the two buttons to the left and right
    // edges.
    layout->setColumnStretch(1, 1);

    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { this->controller.setSelectedRow(current.isValid() ? current.row() : -1); });
    // After a reset the old row number may name a different item or none at all, so the
    // controller's selection goes back to -1.
    connect(table->model(), &QAbstractItemModel::modelReset, this, [this] { this->controller.setSelectedRow(-1); });
    connect(showInFileManager, &QPushButton::clicked, this, [this] { this->controller.showInFileManager(); });
    connect(table, &QTableView::doubleClicked, this, [this] { this->controller.showInFileManager(); });
    connect(close, &QPushButton::clicked, this, [this] { this->controller.close(); });
}
