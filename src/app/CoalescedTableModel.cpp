/*
 * Caps the visible row count at what the last reset took in, and merges bursts of source changes
 * into one zero-timer reset.
 */
#include "app/CoalescedTableModel.h"

#include <QTimer>

int CoalescedTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(qMin(shownRows, sourceRowCount()));
}

void CoalescedTableModel::sourceRowsChanged()
{
    if (resetPending) {
        return;
    }
    resetPending = true;
    QTimer::singleShot(0, this, [this] {
        resetPending = false;
        beginResetModel();
        shownRows = sourceRowCount();
        endResetModel();
    });
}
