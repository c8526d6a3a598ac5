/*
 * Builds the history view: a summary line, a chart of threats per scan, and a splitter with the
 * scans table above the chosen scan's details and detections. showScans refills the scans table
 * with its signals blocked, keeps the chosen scan selected by its id, and redraws the chart.
 * Choosing a row emits scanChosen with the id stored in its Date cell, and the caller answers with
 * showDetails. Paths are shown as the scanned system names them, using each scan's root.
 */
#include "app/HistoryView.h"

#include "base/SystemLocations.h"

#include "base/PathText.h"
#include "appdata/ScanHistory.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// `headers`, each sized to its content but those in `stretched`, which share what is left and
// elide in the middle.
QTableWidget* table(const QStringList& headers, const QList<int>& stretched, const QString& name, QWidget* parent)
{
    // The column count comes from the headers; rows are added by the callers.
    auto* view = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    view->setObjectName(name);
    view->setHorizontalHeaderLabels(headers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    // Every column first fits its content, then the stretched ones override that; with no
    // horizontal scroll bar, a stretched column shrinks and elides rather than widening the table.
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (const int column : stretched) {
        view->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
    }
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setWordWrap(false);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 10);
    return view;
}

// A path as the scanned system at `root` names it.
QString systemPath(const QString& path, const QString& root)
{
    return PathText::forText(SystemLocations::systemPath(root, path));
}

QTableWidgetItem* cell(const QString& text)
{
    // The tooltip repeats the text, so a cell elided in the middle can still be read whole.
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

} // namespace

HistoryView::HistoryView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"historyView"_s);
    auto* headline = new QLabel(u"History"_s, this);
    headline->setProperty("headline", true);
    summary = new QLabel(this);
    summary->setObjectName(u"historySummary"_s);
    summary->setProperty("subheadline", true);
    summary->setWordWrap(true);

    chart = new QChartView(this);
    chart->setObjectName(u"historyChart"_s);
    chart->setRenderHint(QPainter::Antialiasing);
    chart->setFixedHeight(170);
    chart->setAccessibleName(u"Threats found per scan"_s);
    chart->setFocusPolicy(Qt::NoFocus);

    // Only Result is stretched; Target is then made Interactive at 130 pixels.
    scans = table({u"Date"_s, u"Kind"_s, u"Target"_s, u"Threats"_s, u"Result"_s}, {Result}, u"historyScans"_s, this);
    // A long target is elided; the result takes the rest.
    scans->horizontalHeader()->setSectionResizeMode(Target, QHeaderView::Interactive);
    scans->horizontalHeader()->resizeSection(Target, 130);
    scans->setAccessibleName(u"Scans"_s);
    details = new QLabel(u"Choose a scan to see what it found."_s, this);
    details->setObjectName(u"historyDetails"_s);
    details->setWordWrap(true);
    detections = table({u"Path"_s, u"Threat"_s, u"State"_s}, {Path}, u"historyDetections"_s, this);
    detections->setAccessibleName(u"Detections of the chosen scan"_s);

    auto* lower = new QWidget(this);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(details);
    lowerLayout->addWidget(detections, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(scans);
    split->addWidget(lower);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);
    layout->addWidget(headline);
    layout->addWidget(summary);
    layout->addWidget(chart);
    layout->addWidget(split, 1);

    // A cleared selection also fires this; chosenId is then empty and nothing is emitted.
    connect(scans, &QTableWidget::itemSelectionChanged, this, [this] {
        if (const std::optional<qint64> id = chosenId()) {
            emit scanChosen(*id);
        }
    });
}

QString HistoryView::kindText(const HistoryScan& scan, bool inTable)
{
    // Any kind other than quick or full is shown as Folder.
    QString kind = scan.kind == u"quick"_s ? u"Quick"_s : scan.kind == u"full"_s ? u"Full"_s : u"Folder"_s;
    if (!inTable) {
        kind += u" scan"_s;
    }
    // A scheduled full scan outside the table reads "Full scan (scheduled)".
    return scan.scheduled ? kind + u" (scheduled)"_s : kind;
}

std::optional<qint64> HistoryView::chosenId() const
{
    const QList<QTableWidgetItem*> chosen = scans->selectedItems();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    // The id sits in column 0's user data, whichever cell of the row was selected.
    return scans->item(chosen.first()->row(), 0)->data(Qt::UserRole).toLongLong();
}

void HistoryView::showScans(const QList<HistoryScan>& list, const QString& problem)
{
    // Read before the rows are replaced, so the choice can be found again by id.
    const std::optional<qint64> kept = chosenId();
    if (!problem.isEmpty()) {
        summary->setText(u"The history cannot be read: "_s + problem);
    } else if (list.isEmpty()) {
        summary->setText(u"No scan has been recorded yet."_s);
    } else {
        summary->setText(list.size() == 1 ? u"1 scan"_s : u"%1 scans, newest first"_s.arg(list.size()));
    }
    // The blocker lasts to the end, so neither the refill nor the selectRow below emits
    // scanChosen, and the details shown stay as they were.
    const QSignalBlocker quiet(scans);
    // Rows past the new count are dropped; setItem replaces every cell of the rows kept.
    scans->setRowCount(static_cast<int>(list.size()));
    int keptRow = -1;
    for (int row = 0; row < list.size(); ++row) {
        const HistoryScan& scan = list.at(row);
        auto* date = cell(QLocale().toString(scan.started.toLocalTime(), u"d MMM yyyy, HH:mm"_s));
        date->setData(Qt::UserRole, scan.id);
        scans->setItem(row, Date, date);
        scans->setItem(row, Kind, cell(kindText(scan, true)));
        scans->setItem(row, Target, cell(scan.kind == u"quick"_s ? u"Your Mac"_s : systemPath(scan.target, scan.root)));
        scans->setItem(row, Threats, cell(QString::number(scan.detectionCount)));
        scans->setItem(row, Result, cell(scan.result));
        if (kept && scan.id == *kept) {
            keptRow = row;
        }
    }
    // When the chosen scan is no longer listed, its detections are cleared, and with an empty list
    // the details text is too.
    if (keptRow >= 0) {
        scans->selectRow(keptRow);
    } else {
        detections->setRowCount(0);
        details->setText(list.isEmpty() ? QString() : u"Choose a scan to see what it found."_s);
    }
    drawChart(list);
}

void HistoryView::showDetails(const HistoryScan& scan)
{
    const QString when = QLocale().toString(scan.started.toLocalTime(), QLocale::ShortFormat);
    QString text = u"%1, %2: %3"_s.arg(kindText(scan), when, scan.result);
    if (!scan.complete) {
        text += u" It did not run to its end."_s;
    }
    details->setText(text);
    detections->setRowCount(static_cast<int>(scan.detections.size()));
    for (int row = 0; row < scan.detections.size(); ++row) {
        const HistoryDetection& found = scan.detections.at(row);
        detections->setItem(row, Path, cell(systemPath(found.path, scan.root)));
        // Threat names are trimmed; a detection marked new gets "(new)" after it.
        detections->setItem(row, Threat, cell(found.isNew ? found.threat.trimmed() + u" (new)"_s : found.threat.trimmed()));
        detections->setItem(row, State, cell(found.state));
    }
}

void HistoryView::drawChart(const QList<HistoryScan>& list)
{
    // Threats found per scan, oldest on the left.
    auto* plot = new QChart();
    plot->legend()->hide();
    plot->setMargins(QMargins(4, 4, 4, 4));
    plot->setBackgroundRoundness(8);
    auto* line = new QLineSeries(plot);
    auto* points = new QScatterSeries(plot);
    line->setColor(QColor(0x2F, 0x6F, 0xED));
    points->setColor(QColor(0x2F, 0x6F, 0xED));
    points->setMarkerSize(7);
    int most = 0;
    // The list is newest first, so it is walked backwards to add points oldest first.
    for (auto scan = list.crbegin(); scan != list.crend(); ++scan) {
        // X values are milliseconds since the epoch, the unit a QDateTimeAxis reads.
        const auto at = static_cast<qreal>(scan->started.toMSecsSinceEpoch());
        line->append(at, scan->detectionCount);
        points->append(at, scan->detectionCount);
        most = std::max(most, scan->detectionCount);
    }
    plot->addSeries(line);
    plot->addSeries(points);
    auto* time = new QDateTimeAxis(plot);
    time->setFormat(u"d MMM"_s);
    // Ticks follow the scan count between 2 and 6: 1 scan gives 2, 9 scans give 6.
    time->setTickCount(std::clamp(static_cast<int>(list.size()), 2, 6));
    if (!list.isEmpty()) {
        // One scan or scans of one moment still get a span to be drawn in.
        const QDateTime first = list.last().started.toLocalTime();
        const QDateTime last = list.first().started.toLocalTime();
        // An hour of margin on each side, with the end at least an hour past the first scan: a
        // single scan spans from one hour before it to two hours after.
        time->setRange(first.addSecs(-3600), std::max(last, first.addSecs(3600)).addSecs(3600));
        // Scans of one day or two are told apart by the hour.
        if (first.secsTo(last) < 2 * 24 * 3600) {
            time->setFormat(u"d MMM HH:mm"_s);
            time->setTickCount(3);
        }
    }
    auto* count = new QValueAxis(plot);
    count->setLabelFormat(u"%d"_s);
    // Up to 4 threats, e.g. most 3: range 0 to 4 with 5 ticks, one per whole count.
    if (most <= 4) {
        // A tick for each whole count.
        count->setRange(0, most + 1);
        count->setTickCount(most + 2);
    } else {
        // Room above the highest point, so that its marker is drawn whole.
        count->setRange(0, most + std::max(1, most / 10));
        count->applyNiceNumbers();
    }
    count->setTitleText(u"Threats"_s);
    plot->addAxis(time, Qt::AlignBottom);
    plot->addAxis(count, Qt::AlignLeft);
    for (QAbstractSeries* series : {static_cast<QAbstractSeries*>(line), static_cast<QAbstractSeries*>(points)}) {
        series->attachAxis(time);
        series->attachAxis(count);
    }
    // The old chart is deleted only after the new one is set; its series and axes go with it,
    // being its children.
    QChart* previous = chart->chart();
    chart->setChart(plot);
    delete previous;
    // Without a scan there is nothing to draw (and no dates for the axis to name).
    chart->setVisible(!list.isEmpty());
}
