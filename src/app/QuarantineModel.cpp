/*
 * Shows the section's entries as a flat, read-only table, one row per entry in the section's
 * order, read again on every call. When the section says it changed, the whole model is reset and
 * views read every row again. Paths and threats pass through PathText::forText before they are
 * shown.
 */
#include "app/QuarantineModel.h"

#include "base/PathText.h"
#include "app/QuarantineSection.h"

#include <QLocale>

using namespace Qt::StringLiterals;

QuarantineModel::QuarantineModel(QuarantineSection& section, QObject* parent)
    : QAbstractTableModel(parent)
    , section(section)
{
    // A reset rather than row changes: after each action, a refresh included, the section replaces
    // its whole list, so no old row can be matched to a new one.
    connect(&section, &QuarantineSection::changed, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int QuarantineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(section.entries().size());
}

int QuarantineModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QuarantineModel::data(const QModelIndex& index, int role) const
{
    // An index kept from before the list shrank gives nothing instead of reading past the end.
    if (!index.isValid() || index.row() >= section.entries().size()) {
        return QVariant();
    }
    const QuarantineEntry& entry = section.entries().at(index.row());
    // The Path column's tooltip holds the whole path, for when the view cuts it short.
    if (role == Qt::ToolTipRole && index.column() == Path) {
        return PathText::forText(entry.path);
    }
    if (role != Qt::DisplayRole) {
        return QVariant();
    }
    switch (index.column()) {
    case Name:
        // The part after the last slash. For "/a/b/c.exe", lastIndexOf gives 4, so mid(5) is
        // "c.exe"; with no slash it gives -1, and the whole path shows.
        return PathText::forText(entry.path.mid(entry.path.lastIndexOf(u'/') + 1));
    case Path:
        return PathText::forText(entry.path);
    case Threat:
        return PathText::forText(entry.threat);
    case Date:
        return QLocale().toString(entry.quarantined.toLocalTime(), QLocale::ShortFormat);
    case Size:
        return QLocale().formattedDataSize(entry.size);
    default:
        return QVariant();
    }
}

QVariant QuarantineModel::headerData(int column, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QVariant();
    }
    switch (column) {
    case Name:
        return u"Name"_s;
    case Path:
        return u"Original location"_s;
    case Threat:
        return u"Threat"_s;
    case Date:
        return u"Quarantined"_s;
    case Size:
        return u"Size"_s;
    default:
        return QVariant();
    }
}
