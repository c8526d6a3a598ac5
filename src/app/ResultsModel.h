#pragma once

#include "app/CoalescedTableModel.h"

class ScanSession;

// The results table's model over the session's rows: the selection marker, "file" and
// "malware", taking the rows the session adds in one reset per turn of the event loop.
class ResultsModel : public CoalescedTableModel {
    Q_OBJECT

public:
    enum Column { Marker, File, Malware, ColumnCount };

    explicit ResultsModel(ScanSession& session, QObject* parent = nullptr);
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // The file and threat cells of `row`.
    QString fileText(int row) const;
    QString threatText(int row) const;
    qsizetype sourceRowCount() const override;
    void selectionChanged();

    ScanSession& session;
};
