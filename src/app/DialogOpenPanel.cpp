#include "app/DialogOpenPanel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DialogOpenPanel::DialogOpenPanel(QWidget* window)
    : parentWindow(window)
{}

std::optional<QString> DialogOpenPanel::chooseFolder(const QStringList& choices, const QString& start)
{
    // Watched: the window may go while the dialog is open, and take it along.
    QPointer<QDialog> dialog = new QDialog(parentWindow);
    dialog->setObjectName(u"fullScanPanel"_s);
    dialog->setWindowTitle(u"Full Scan"_s);
    dialog->setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QLabel(u"Choose what the full scan covers: your home folder, the folder above it, or the whole "
                            "disk."_s,
                            dialog);
    text->setWordWrap(true);
    auto* list = new QListWidget(dialog);
    list->setObjectName(u"choices"_s);
    list->addItems(choices);
    const auto found = list->findItems(start, Qt::MatchExactly);
    list->setCurrentItem(found.isEmpty() ? list->item(0) : found.first());
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* scan = buttons->addButton(u"Start Scan"_s, QDialogButtonBox::AcceptRole);
    scan->setObjectName(u"startScan"_s);
    scan->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    layout->addWidget(text);
    layout->addWidget(list);
    layout->addWidget(buttons);
    std::optional<QString> chosen;
    if (dialog->exec() == QDialog::Accepted && dialog && list->currentItem()) {
        chosen = list->currentItem()->text();
    }
    delete dialog;
    return chosen;
}

std::optional<QString> DialogOpenPanel::chooseItem(const QString& start)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parentWindow, u"Click on what you want to scan"_s, start);
    dialog->setObjectName(u"scanPanel"_s);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(folders_ ? QFileDialog::Directory : QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, u"Scan"_s);
    dialog->setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    std::optional<QString> chosen;
    if (dialog->exec() == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty()) {
        chosen = dialog->selectedFiles().first();
    }
    delete dialog;
    return chosen;
}
