#pragma once

#include <QAbstractTableModel>

class UndeletableItems;

// The undeletable-items table's model over UndeletableItems's rows ("fisierNeSters").
class UndeletableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit UndeletableModel(UndeletableItems& controller, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    UndeletableItems& controller;
    int shownRows = 0;
    bool resetPending = false;
};
