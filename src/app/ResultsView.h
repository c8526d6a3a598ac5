#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class ResultsModel;
class QProgressBar;
class QPushButton;
class QTableView;
class ScanSession;

// The results view (resultsView): the summary, the table, delete, always allow, export and
// close, and the progress of a running removal.
class ResultsView : public QWidget {
    Q_OBJECT

public:
    ResultsView(ScanSession& session, QWidget* parent = nullptr);

    QLabel* detectionSummary;
    // Where the scanned system is, when it is not this one: named once above the paths.
    QLabel* systemRoot;
    QTableView* customTable;
    // Marks every row, or none.
    QCheckBox* selectAll;
    QPushButton* deleteButton;
    QPushButton* exportButton;
    // Puts the selected rows on the allow-list.
    QPushButton* allowButton;
    QPushButton* closeButton;
    QProgressBar* removalProgress;
    QLabel* removalStatus;
    QPushButton* stopRemoval;

    // Opens the save dialog of the export (not modal to the application).
    void exportPaths();

protected:
    // Space on the table marks the current row.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpTable();
    void layOut();
    void connectControls();
    // Removes the selection, or everything; asks first when removal deletes for good.
    void remove();
    void present();

    ScanSession& session;
    ResultsModel* model;
};
