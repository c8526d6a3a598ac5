/*
 * Builds the quarantine page over a QuarantineModel of the section and turns button clicks into
 * section actions on the chosen row. The selection enables the buttons through present, survives
 * the model's resets through keptChoice, and is cleared once an action has started. Restoring into
 * a folder goes through RestoreFolderDialog, which refuses a folder outside the item's system or
 * one that cannot be written to before it closes; deleting asks first in a window-modal box. The
 * summary and message labels follow the section's changed signal.
 */
#include "app/QuarantineView.h"

#include "app/QuarantineModel.h"
#include "base/PathText.h"
#include "app/QuarantineSection.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

// Where an item can be restored to: a folder of the system it came from that can be written.
// The dialog opens at the nearest folder of its original place, and a folder it would refuse is
// said at once instead of after the dialog closed.
class RestoreFolderDialog : public QFileDialog {
public:
    RestoreFolderDialog(QWidget* parent, const QuarantineEntry& entry)
        : QFileDialog(parent, u"Restore into a folder"_s)
        , root(entry.root)
    {
        const QString original = QFileInfo(entry.path).path();
        // The original folder inside the system's root. For root "/mnt/sys" and path
        // "/Users/a/x.app/f", start is "/mnt/sys/Users/a/x.app"; with root "/", the path is taken
        // as it is.
        start = root == u"/"_s ? original : root + original;
        // Climbs to the parent while the folder is gone, and never above root. If
        // "/mnt/sys/Users/a/x.app" is missing, it tries "/mnt/sys/Users/a" next.
        while (!QFileInfo(start).isDir() && start.size() > root.size()) {
            start = QFileInfo(start).path();
        }
        setDirectory(start);
        setSidebarUrls({QUrl::fromLocalFile(start), QUrl::fromLocalFile(root)});
    }

    void accept() override
    {
        // cleanPath drops a trailing slash and "..", so the prefix test below compares the same
        // spelling of a folder.
        const QString folder = QDir::cleanPath(selectedFiles().value(0));
        // The "/" after root keeps "/mnt/sys2" from counting as inside "/mnt/sys".
        const bool inside = root == u"/"_s || folder == root || folder.startsWith(root + u'/');
        if (!inside || !QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable()) {
            auto* refused = new QMessageBox(
                QMessageBox::Warning, u"Choose another folder"_s,
                inside ? u"%1 is not a folder you can write to."_s.arg(PathText::forText(folder))
                       : u"Choose a folder of the system the item came from (inside %1)."_s.arg(PathText::forText(root)),
                QMessageBox::Ok, this);
            refused->setObjectName(u"restoreFolderRefused"_s);
            // What was refused is no longer chosen: back where the dialog started, nothing selected.
            setDirectory(start);
            // Every item view in the dialog loses its selection, so the refused folder is not
            // offered again on the next accept.
            for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
                view->clearSelection();
            }
            refused->setAttribute(Qt::WA_DeleteOnClose);
            // open, not exec: the box deletes itself when closed, and the return keeps the dialog
            // open.
            refused->open();
            return;
        }
        // Only here does the dialog close and fileSelected fire.
        QFileDialog::accept();
    }

private:
    QString root;
    QString start;
};

} // namespace

QuarantineView::QuarantineView(QuarantineSection& section, QWidget* parent)
    : QWidget(parent)
    , summary(new QLabel(this))
    , table(new QTableView(this))
    , message(new QLabel(this))
    , restore(new QPushButton(u"Restore"_s, this))
    , restoreTo(new QPushButton(u"Restore to..."_s, this))
    , restoreAndAllow(new QPushButton(u"Restore and Always Allow"_s, this))
    , deletePermanently(new QPushButton(u"Delete Permanently..."_s, this))
    , section(section)
{
    setObjectName(u"quarantineView"_s);
    auto* title = new QLabel(u"Quarantine"_s, this);
    title->setProperty("headline", true);
    summary->setObjectName(u"quarantineSummary"_s);
    summary->setWordWrap(true);
    message->setObjectName(u"quarantineMessage"_s);
    message->setWordWrap(true);
    // Plain text, so a message that holds a path or a problem is never read as markup.
    message->setTextFormat(Qt::PlainText);
    // One Tab stop: Tab leaves the table for its buttons; the arrows move within it.
    table->setTabKeyNavigation(false);
    table->setObjectName(u"quarantineTable"_s);
    // The model belongs to the table and is deleted with it.
    table->setModel(new QuarantineModel(section, table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // At most one row: chosenId reads only the first selected row.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setTextElideMode(Qt::ElideMiddle);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    QHeaderView& header = *table->horizontalHeader();
    header.setSectionResizeMode(QuarantineModel::Path, QHeaderView::Stretch);
    for (const int column : {QuarantineModel::Date, QuarantineModel::Size}) {
        header.setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // The original location takes what is left: names and threats are cut in the middle first.
    header.resizeSection(QuarantineModel::Name, 130);
    header.resizeSection(QuarantineModel::Threat, 140);
    restore->setObjectName(u"restore"_s);
    restoreTo->setObjectName(u"restoreTo"_s);
    restoreAndAllow->setObjectName(u"restoreAndAllow"_s);
    deletePermanently->setObjectName(u"deletePermanently"_s);

    auto* layout = new QGridLayout(this);
    layout->addWidget(title, 0, 0, 1, 5);
    layout->addWidget(summary, 1, 0, 1, 5);
    layout->addWidget(table, 2, 0, 1, 5);
    layout->addWidget(message, 3, 0, 1, 5);
    layout->addWidget(restore, 4, 0);
    layout->addWidget(restoreTo, 4, 1);
    layout->addWidget(restoreAndAllow, 4, 2);
    layout->addWidget(deletePermanently, 4, 4);
    // Column 3 takes the spare width, which pushes the delete button to the far right, apart from
    // the restore buttons.
    layout->setColumnStretch(3, 1);

    // Wraps an action so it runs only while a row is chosen, and forgets the choice once it has
    // started.
    const auto withChosen = [this](const std::function<void(qint64)>& action) {
        return [this, action] {
            if (const std::optional<qint64> id = chosenId()) {
                action(*id);
                forgetChoice();
            }
        };
    };
    // this->section: inside the lambda, plain section would name the constructor's parameter,
    // which is not captured.
    connect(restore, &QPushButton::clicked, this, withChosen([this](qint64 id) { this->section.restore(id); }));
    connect(restoreAndAllow, &QPushButton::clicked, this,
            withChosen([this](qint64 id) { this->section.restore(id, QString(), true); }));
    // These two ask first; each acts in its own dialog's callback.
    connect(restoreTo, &QPushButton::clicked, this, &QuarantineView::chooseFolderAndRestore);
    connect(deletePermanently, &QPushButton::clicked, this, &QuarantineView::confirmAndDelete);
    connect(&section, &QuarantineSection::changed, this, [this](const QString& said, bool failed) {
        // The last word said stays until the next one (a refresh says nothing).
        if (said.isEmpty()) {
            present();
            return;
        }
        message->setText(said);
        // Qt does not restyle a widget when a dynamic property changes; unpolish and polish apply
        // style rules on "threat" again.
        message->setProperty("threat", failed);
        message->style()->unpolish(message);
        message->style()->polish(message);
        present();
    });
    // Every change of selection enables or disables the buttons.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &QuarantineView::present);
    // The entry chosen stays chosen when the list is read again.
    connect(table->model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { keptChoice = chosenId(); });
    // Matched by id, not by row, since rows shift when entries come or go; a kept id no longer
    // listed leaves nothing chosen.
    connect(table->model(), &QAbstractItemModel::modelReset, this, [this] {
        for (qsizetype row = 0; keptChoice && row < this->section.entries().size(); ++row) {
            if (this->section.entries().at(row).id == *keptChoice) {
                table->selectRow(static_cast<int>(row));
            }
        }
        // Cleared, so a later reset cannot bring back a choice from before it.
        keptChoice.reset();
    });
    present();
}

void QuarantineView::forgetChoice()
{
    // After an action nothing is chosen: a second Enter never acts on another item unasked.
    keptChoice.reset();
    // Clearing the selection fires selectionChanged, so present disables the buttons.
    table->selectionModel()->clear();
}

std::optional<qint64> QuarantineView::chosenId() const
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    // Nothing selected, or a row past the current list, gives no id.
    if (rows.isEmpty() || rows.first().row() >= section.entries().size()) {
        return std::nullopt;
    }
    return section.entries().at(rows.first().row()).id;
}

void QuarantineView::chooseFolderAndRestore()
{
    const std::optional<qint64> id = chosenId();
    if (!id) {
        return;
    }
    // chosenId has just found a row, so the first selected row is within the entries; the dialog
    // copies only the root before this reference can go stale.
    const QuarantineEntry& entry = section.entries().at(table->selectionModel()->selectedRows().first().row());
    auto* dialog = new RestoreFolderDialog(window(), entry);
    dialog->setObjectName(u"restoreDialog"_s);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal: it blocks the main window only, not the whole application.
    dialog->setWindowModality(Qt::WindowModal);
    // The id is captured, not the row, so rows shifting while the dialog is open do not change
    // what is restored. Cancelling emits nothing and keeps the choice.
    connect(dialog, &QFileDialog::fileSelected, this, [this, id](const QString& folder) {
        section.restore(*id, folder);
        forgetChoice();
    });
    dialog->open();
}

void QuarantineView::confirmAndDelete()
{
    const std::optional<qint64> id = chosenId();
    if (!id) {
        return;
    }
    const QuarantineEntry& entry = section.entries().at(table->selectionModel()->selectedRows().first().row());
    const QString name = PathText::forText(QFileInfo(entry.path).fileName());
    // Cancel is the only standard button and the default, so Enter alone never deletes.
    auto* box = new QMessageBox(QMessageBox::Warning, u"Delete permanently?"_s,
                                u"Delete “%1” permanently?"_s.arg(name), QMessageBox::Cancel, window());
    box->setInformativeText(u"%1 will be deleted for good; it cannot be restored afterwards."_s.arg(
        PathText::forText(entry.path)));
    box->setObjectName(u"confirmDelete"_s);
    QPushButton* confirm = box->addButton(u"Delete Permanently"_s, QMessageBox::DestructiveRole);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // finished fires however the box closes; only a click on the delete button removes the entry.
    connect(box, &QMessageBox::finished, this, [this, box, confirm, id] {
        if (box->clickedButton() == confirm) {
            section.remove(*id);
            forgetChoice();
        }
    });
    box->open();
}

void QuarantineView::present()
{
    const QList<QuarantineEntry>& entries = section.entries();
    // The sizes of all entries are summed for the summary: entries of 1000 and 24 bytes give 1024.
    qint64 bytes = 0;
    for (const QuarantineEntry& entry : entries) {
        bytes += entry.size;
    }
    // A list that cannot be read wins over an empty one, since an unreadable list is also shown
    // empty.
    if (!section.problem().isEmpty()) {
        summary->setText(u"The quarantine cannot be read: "_s + section.problem());
    } else if (entries.isEmpty()) {
        summary->setText(u"The quarantine is empty. Removed items are kept here, encrypted, so that they can be "
                         "restored."_s);
    } else {
        // "1 item" for one entry; otherwise the count, e.g. "3 items".
        summary->setText((entries.size() == 1 ? u"1 item"_s : u"%1 items"_s.arg(entries.size())) +
                         u", %1. Kept encrypted: they cannot run and no scanner finds them again."_s.arg(
                             QLocale().formattedDataSize(bytes)));
    }
    const bool chosen = chosenId().has_value();
    for (QPushButton* button : {restore, restoreTo, restoreAndAllow, deletePermanently}) {
        button->setEnabled(chosen);
    }
}
