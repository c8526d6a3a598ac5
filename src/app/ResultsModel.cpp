#include "app/ResultsModel.h"

#include "app/NamedImages.h"
#include "scan/ScanSession.h"
#include <QTimer>

using namespace Qt::StringLiterals;

ResultsModel::ResultsModel(ScanSession& session, QObject* parent)
    : QAbstractTableModel(parent)
    , session(session)
    , shownRows(session.rowCount())
{
    connect(&session, &ScanSession::rowsChanged, this, &ResultsModel::rowsArrived);
    connect(&session, &ScanSession::progressChanged, this, &ResultsModel::selectionChanged);
}

void ResultsModel::rowsArrived()
{
    if (resetPending) {
        return;
    }
    resetPending = true;
    QTimer::singleShot(0, this, [this] {
        resetPending = false;
        beginResetModel();
        shownRows = session.rowCount();
        endResetModel();
    });
}

void ResultsModel::selectionChanged()
{
    if (shownRows > 0) {
        emit dataChanged(index(0, Marker), index(static_cast<int>(shownRows) - 1, Marker), {Qt::DecorationRole});
    }
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(qMin(shownRows, session.rowCount()));
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (index.column()) {
    case Marker:
        if (role == Qt::DecorationRole) {
            return NamedImages::icon(session.isRowSelected(index.row()) ? u"stergeSel.png"_s : u"check.png"_s);
        }
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
            return session.isRowSelected(index.row()) ? u"Selected for removal"_s : u"Not selected"_s;
        }
        return {};
    case File:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            return session.cellText(u"file"_s, index.row());
        }
        return {};
    case Malware:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            return session.cellText(u"malware"_s, index.row());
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
        return QString();
    }
}
