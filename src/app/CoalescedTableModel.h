#pragma once

#include <QAbstractTableModel>

// A table model over rows that arrive one at a time: it takes them in one reset per turn of the
// event loop, so thousands of rows never freeze the window. Never shows more rows than the
// source has, even between a change and its reset.
class CoalescedTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    // How many rows the source has now.
    virtual qsizetype sourceRowCount() const = 0;
    // The source's rows changed: one reset follows, later in this turn of the event loop.
    void sourceRowsChanged();
    // Takes the source's rows as they are now, without a reset (before the view sees the model).
    void takeSourceRows() { shownRows = sourceRowCount(); }
    qsizetype shownRowCount() const { return shownRows; }

private:
    qsizetype shownRows = 0;
    bool resetPending = false;
};
