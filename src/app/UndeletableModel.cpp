#include "app/UndeletableModel.h"

#include "app/UndeletableItems.h"
#include <QTimer>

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
