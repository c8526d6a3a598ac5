/*
 * Presents UndeletableItems's rows as a one-column table. The row count and each path come
 * straight from the controller on every request. The controller's rowsChanged signal is passed to
 * the base class's sourceRowsChanged, so the table follows the list.
 */
#include "app/UndeletableModel.h"

#include "app/UndeletableItems.h"

using namespace Qt::StringLiterals;

UndeletableModel::UndeletableModel(UndeletableItems& controller, QObject* parent)
    : CoalescedTableModel(parent)
    , controller(controller)
{
    connect(&controller, &UndeletableItems::rowsChanged, this, &UndeletableModel::sourceRowsChanged);
}

qsizetype UndeletableModel::sourceRowCount() const
{
    return controller.rowCount();
}

int UndeletableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant UndeletableModel::data(const QModelIndex& index, int role) const
{
    // The path serves both the display and the tooltip role. Any other role, an invalid index or a
    // row at or past rowCount() gives an empty QVariant.
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
        return {};
    }
    return controller.pathShown(index.row());
}

QVariant UndeletableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return u"Could not be removed"_s;
    }
    return {};
}
