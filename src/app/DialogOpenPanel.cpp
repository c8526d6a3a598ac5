/*
 * Asks the user, through non-blocking dialogs, either to pick the folder a full scan covers from a
 * given list or to pick one file or folder to scan. The pick reaches the Choice callback once.
 * Both paths go through ChoiceDialog::openForOneAnswer, and guard drops the answer if this panel
 * is destroyed first.
 */
#include "app/DialogOpenPanel.h"

#include "app/ChoiceDialog.h"

#include <QFileDialog>
#include <QListWidget>

using namespace Qt::StringLiterals;

DialogOpenPanel::DialogOpenPanel(QWidget* window)
    : parentWindow(window)
{}

void DialogOpenPanel::askForFolder(const QStringList& choices, const QString& start, Choice choice)
{
    // With systemRoot, the list shows the scanned system's names but answers with the folder on
    // this disk.
    const ChoiceDialog::Parts parts = ChoiceDialog::withChoices(
        parentWindow, u"fullScanPanel"_s, u"Full Scan"_s,
        u"Choose what the full scan covers: your home folder, the folder above it, or the whole disk."_s, choices,
        start, u"Start Scan"_s, u"startScan"_s, systemRoot);
    QListWidget* list = parts.list;
    ChoiceDialog::openForOneAnswer(
        parts.dialog, parentWindow, [list] { return ChoiceDialog::chosen(list); }, &guard, std::move(choice));
}

void DialogOpenPanel::askForItem(const QString& start, Choice choice)
{
    auto* dialog = new QFileDialog(parentWindow, u"Click on what you want to scan"_s, start);
    dialog->setObjectName(u"scanPanel"_s);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // folders_ switches between picking a folder and picking an existing file.
    dialog->setFileMode(folders_ ? QFileDialog::Directory : QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, u"Scan"_s);
    ChoiceDialog::openForOneAnswer(
        dialog, parentWindow,
        [dialog]() -> std::optional<QString> {
            // Only the first selected path is used; with nothing selected the answer is empty.
            const QStringList files = dialog->selectedFiles();
            return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
        },
        &guard, std::move(choice));
}
