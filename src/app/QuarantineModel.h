/*
 * Declares a read-only table model over a QuarantineSection's entries, its columns numbered by
 * Column; it keeps the section by reference, so the section has to outlive it.
 */
#pragma once

#include <QAbstractTableModel>

class QuarantineSection;

// The quarantine's entries as a table: name, original path, threat, date, size.
class QuarantineModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // ColumnCount stays last: its value is the number of columns before it, 5.
    enum Column { Name, Path, Threat, Date, Size, ColumnCount };

    QuarantineModel(QuarantineSection& section, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QuarantineSection& section;
};
