#pragma once

#include <QWidget>

#include <optional>

class QChartView;
class QLabel;
class QTableWidget;
struct HistoryScan;

// The history view (historyView): the scans newest first (date, kind, target, result), a chart
// of the threats each found over time, and the detections of the chosen scan with what became
// of each.
class HistoryView : public QWidget {
    Q_OBJECT

public:
    // The columns of the scans table and of the chosen scan's detections.
    enum ScanColumn { Date, Kind, Target, Threats, Result };
    enum DetectionColumn { Path, Threat, State };

    explicit HistoryView(QWidget* parent = nullptr);

    // Shows `scans` (newest first), or `problem` when the history could not be read; the chosen
    // scan stays chosen while it is listed.
    void showScans(const QList<HistoryScan>& scans, const QString& problem);
    // The detections of the chosen scan.
    void showDetails(const HistoryScan& scan);
    std::optional<qint64> chosenId() const;

    QLabel* summary;
    QChartView* chart;
    QTableWidget* scans;
    QLabel* details;
    QTableWidget* detections;

    // A scan's kind in words ("Quick scan", "Full scan", "Folder scan", or in the table "Quick",
    // "Full", "Folder"; "(scheduled)" after it).
    static QString kindText(const HistoryScan& scan, bool inTable = false);

signals:
    void scanChosen(qint64 id);

private:
    void drawChart(const QList<HistoryScan>& scans);
};
