/*
 * Lays out the persistence section: a summary line, a five-column read-only table of items, a
 * message line and the action buttons. showItems rebuilds the table from PersistentItem values,
 * keeps the chosen row by file, colours the State badge from badgeOf and counts the summary
 * figures. Each cell carries the item's file under Qt::UserRole. chosenFile reads it back, and
 * choiceChanged uses it to enable Show, Quarantine and Allow only when a row is chosen; Refresh is
 * never disabled.
 */
#include "app/PersistenceView.h"

#include "persistence/PersistenceInventory.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Column indexes in header order; the header labels and every cells list must follow the same
// order.
enum Column { Item, Kind, Program, Signer, State };

} // namespace

PersistenceView::PersistenceView(QWidget* parent)
    : QWidget(parent)
    , summary(new QLabel(this))
    , table(new QTableWidget(0, 5, this))
    , message(new QLabel(this))
    , show(new QPushButton(u"Show in File Manager"_s, this))
    , quarantine(new QPushButton(u"Quarantine"_s, this))
    , allow(new QPushButton(u"Always Allow"_s, this))
    , refresh(new QPushButton(u"Refresh"_s, this))
{
    setObjectName(u"persistenceView"_s);
    summary->setObjectName(u"persistenceSummary"_s);
    summary->setProperty("subheadline", true);
    summary->setWordWrap(true);
    table->setObjectName(u"persistenceItems"_s);
    // One Tab stop: Tab leaves the table for its buttons; the arrows move within it.
    table->setTabKeyNavigation(false);
    table->setHorizontalHeaderLabels({u"Item"_s, u"Kind"_s, u"Program"_s, u"Signed by"_s, u"State"_s});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // ElideMiddle keeps both the start and the end of a long path or program visible.
    table->setTextElideMode(Qt::ElideMiddle);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    QHeaderView& header = *table->horizontalHeader();
    // Item keeps a user-resizable 160 pixels, Kind and State fit their text, and Program and
    // Signer share the rest.
    header.setSectionResizeMode(Item, QHeaderView::Interactive);
    header.setSectionResizeMode(Kind, QHeaderView::ResizeToContents);
    header.setSectionResizeMode(Program, QHeaderView::Stretch);
    header.setSectionResizeMode(Signer, QHeaderView::Stretch);
    header.setSectionResizeMode(State, QHeaderView::ResizeToContents);
    table->setColumnWidth(Item, 160);
    message->setObjectName(u"persistenceMessage"_s);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    quarantine->setProperty("primary", true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(quarantine);
    buttons->addWidget(allow);
    buttons->addWidget(show);
    buttons->addStretch(1);
    buttons->addWidget(refresh);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->addWidget(summary);
    layout->addWidget(table, 1);
    layout->addWidget(message);
    layout->addLayout(buttons);
    connect(table, &QTableWidget::itemSelectionChanged, this, &PersistenceView::choiceChanged);
    // Run once so the three action buttons start disabled while the table is empty.
    choiceChanged();
}

// The order of the checks sets precedence: Allowed beats everything, then Flagged, then problems,
// then the signature. Example: a flagged item the user allowed shows Allowed, and a signed, valid
// ad-hoc item shows Ad-hoc. A valid signature that is not ad-hoc, or no program, gives an empty
// badge.
QString PersistenceView::badgeOf(const PersistentItem& item)
{
    // What the user allows is said so, and no longer counted against it.
    if (item.allowed) {
        return u"Allowed"_s;
    }
    if (item.flagged) {
        return u"Flagged"_s;
    }
    // Two problem texts are recognised word for word; any other non-empty problem reads
    // Unreadable.
    if (item.problem == u"the program is not there"_s) {
        return u"Program missing"_s;
    }
    if (item.problem == u"what it opens is not there"_s) {
        return u"Missing"_s;
    }
    if (!item.problem.isEmpty()) {
        return u"Unreadable"_s;
    }
    if (item.program.isEmpty()) {
        return QString();
    }
    if (!item.signature.isSigned) {
        return u"Unsigned"_s;
    }
    if (!item.signature.valid) {
        return u"Broken signature"_s;
    }
    return item.signature.adhoc ? u"Ad-hoc"_s : QString();
}

void PersistenceView::showLoading()
{
    summary->setText(u"Reading the items that start on their own…"_s);
}

void PersistenceView::showItems(const QList<PersistentItem>& items)
{
    // The choice is read before the rows are cleared, so the same file can be selected again after
    // the rebuild.
    const QString chosen = chosenFile();
    table->setRowCount(0);
    qsizetype unvouched = 0;
    qsizetype flagged = 0;
    for (const PersistentItem& item : items) {
        const int row = table->rowCount();
        table->insertRow(row);
        const QString badge = badgeOf(item);
        // Not vouched for counts only Unsigned, Broken signature or Ad-hoc, never Flagged, problem
        // states or allowed items. Example: rows that are Unsigned, Flagged and Allowed give 1 not
        // vouched for and 1 flagged.
        unvouched += item.problem.isEmpty() && !badge.isEmpty() && badge != u"Flagged"_s && !item.allowed;
        flagged += item.flagged && !item.allowed;
        QString kind = item.kind;
        kind[0] = kind.at(0).toUpper();
        // Without a label, the item shows the last part of its file path. Signer text is left
        // empty when there is no program or there is a problem.
        const QStringList cells{item.label.isEmpty() ? item.file.mid(item.file.lastIndexOf(u'/') + 1) : item.label, kind,
                                item.program,
                                item.program.isEmpty() || !item.problem.isEmpty() ? QString() : item.signerText(), badge};
        for (int column = 0; column < cells.size(); ++column) {
            auto* cell = new QTableWidgetItem(cells.at(column));
            // Every cell carries the file, so chosenFile works whichever cell of the row is
            // selected.
            cell->setData(Qt::UserRole, item.file);
            // The whole story in the tooltip: the file, the program, the signer and its team.
            QString tip = item.file;
            if (!item.program.isEmpty()) {
                tip += u"\nRuns "_s + item.program + u"\nSigned by: "_s + item.signerText();
                if (!item.signature.team.isEmpty()) {
                    tip += u" (team "_s + item.signature.team + u')';
                }
            }
            if (!item.problem.isEmpty()) {
                tip += u"\n"_s + item.problem;
            }
            cell->setToolTip(tip);
            // Only the State cell gets a colour: red for Flagged, amber for other badges. Allowed
            // items keep the default colour.
            if (column == State && !badge.isEmpty() && !item.allowed) {
                cell->setForeground(badge == u"Flagged"_s ? QColor(0xC6, 0x28, 0x28) : QColor(0xB2, 0x6A, 0x00));
            }
            table->setItem(row, column, cell);
        }
        if (item.file == chosen) {
            table->selectRow(row);
        }
    }
    // Example: two items, one of them unsigned, give "2 items start on their own · 1 not vouched
    // for · 0 flagged". No items gives just "Nothing starts on its own" without the counts.
    summary->setText(items.isEmpty() ? u"Nothing starts on its own"_s
                                     : (items.size() == 1 ? u"1 item starts on its own"_s
                                                          : u"%1 items start on their own"_s.arg(items.size())) +
                                           u" · %1 not vouched for · %2 flagged"_s.arg(unvouched).arg(flagged));
    // Called again because the rebuild may have dropped or restored the selection.
    choiceChanged();
}

QString PersistenceView::chosenFile() const
{
    const QList<QTableWidgetItem*> chosen = table->selectedItems();
    // Selection is single-row, so the first selected cell holds the row's file; the result is
    // empty when nothing is chosen.
    return chosen.isEmpty() ? QString() : chosen.first()->data(Qt::UserRole).toString();
}

void PersistenceView::choiceChanged()
{
    const bool any = !chosenFile().isEmpty();
    for (QPushButton* button : {show, quarantine, allow}) {
        button->setEnabled(any);
    }
}
