#pragma once

#include <QAbstractTableModel>

class ScanSession;

// The results table's model over the session's rows: the selection marker, "file" and
// "malware". The session adds rows one at a time; the model takes them in one reset per turn of
// the event loop, so thousands of rows never freeze the window.
class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Marker, File, Malware, ColumnCount };

    explicit ResultsModel(ScanSession& session, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void rowsArrived();
    void selectionChanged();

    ScanSession& session;
    qsizetype shownRows = 0;
    bool resetPending = false;
};
