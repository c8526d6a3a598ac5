/*
 * Serves the results table from the session's detection table in three columns. The marker column
 * gives a check state plus spoken and tooltip text, the file column gives the path with the signer
 * in its tooltip, and the threat column gives the joined names with an allowed or new note. The
 * coalescing base reads the row count through sourceRowCount when the session's rows change. A
 * progress change repaints only the marker column.
 */
#include "app/ResultsModel.h"

#include "scan/ScanSession.h"

using namespace Qt::StringLiterals;

ResultsModel::ResultsModel(ScanSession& session, QObject* parent)
    : CoalescedTableModel(parent)
    , session(session)
{
    // Takes the rows the session already holds before connecting, so they are shown without
    // waiting for a rowsChanged.
    takeSourceRows();
    connect(&session, &ScanSession::rowsChanged, this, &ResultsModel::sourceRowsChanged);
    // The marker cells follow the session's selection, which can change while the rows stay the
    // same, so a progress change repaints just that column.
    connect(&session, &ScanSession::progressChanged, this, &ResultsModel::selectionChanged);
}

qsizetype ResultsModel::sourceRowCount() const
{
    return session.results().rowCount();
}

void ResultsModel::selectionChanged()
{
    // With no rows shown, the last index would be row -1; with 5 rows the range is (0, Marker) to
    // (4, Marker).
    if (shownRowCount() > 0) {
        emit dataChanged(index(0, Marker), index(static_cast<int>(shownRowCount()) - 1, Marker),
                         {Qt::CheckStateRole, Qt::AccessibleTextRole, Qt::ToolTipRole});
    }
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ResultsModel::fileText(int row) const
{
    // As the scanned system names it, not where its tree is on this disk.
    const DetectionTable& table = session.results();
    // The shown rows can outnumber the table's until the next coalesced reset, so a row past the
    // table's end gives an empty cell instead of an out-of-range access.
    return row < table.rowCount() ? table.shownPath(table.detectedItems().at(row).path) : QString();
}

QString ResultsModel::threatText(int row) const
{
    // Every name it was detected as, and whether it is allowed or new since the last such scan.
    if (row >= session.results().rowCount()) {
        return QString();
    }
    const DetectedItem& item = session.results().detectedItems().at(row);
    const QString names = item.threats.join(u", "_s);
    // Allowed wins over new: threats "A" and "B", not allowed and new, give "A, B (new)"; allowed
    // and new give "A, B (allowed)".
    return item.allowed ? names + u" (allowed)"_s : item.isNew ? names + u" (new)"_s : names;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (index.column()) {
    case Marker:
        // A check box that shows the mark; a click or Space on the row sets it.
        if (role == Qt::CheckStateRole) {
            return session.results().isRowSelected(index.row()) ? Qt::Checked : Qt::Unchecked;
        }
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
            return session.results().isRowSelected(index.row()) ? u"Selected for removal"_s : u"Not selected"_s;
        }
        return {};
    case File:
        if (role == Qt::DisplayRole) {
            return fileText(index.row());
        }
        if (role == Qt::ToolTipRole) {
            // A program says who signed it, read when asked.
            QString tip = fileText(index.row());
            // The signer is looked up each time a tooltip is asked for; a row without one shows
            // the path alone.
            if (const std::optional<SigningIdentity> signer = session.results().signerOf(index.row())) {
                tip += u"\nSigned by: "_s + signer->describe();
                // The team is added only to a valid signature that names one.
                if (signer->valid && !signer->team.isEmpty()) {
                    tip += u" (team "_s + signer->team + u')';
                }
            }
            return tip;
        }
        return {};
    case Malware:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            return threatText(index.row());
        }
        return {};
    default:
        return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case File:
        return u"File"_s;
    case Malware:
        return u"Threat"_s;
    default:
        // The marker column has no header text.
        return QString();
    }
}
