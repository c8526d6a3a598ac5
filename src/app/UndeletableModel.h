/*
 * Declares the one-column model over UndeletableItems; sourceRowCount overrides the base class's
 * hook with the controller's row count.
 */
#pragma once

#include "app/CoalescedTableModel.h"

class UndeletableItems;

// The undeletable-items table's model over UndeletableItems's rows: one column, the path.
class UndeletableModel : public CoalescedTableModel {
    Q_OBJECT

public:
    explicit UndeletableModel(UndeletableItems& controller, QObject* parent = nullptr);
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    qsizetype sourceRowCount() const override;

    // Held by reference, so the controller must outlive the model.
    UndeletableItems& controller;
};
