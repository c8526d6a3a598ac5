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

void DialogOpenPanel::openAndAnswer(QDialog* dialog, std::function<std::optional<QString>()> read, Choice choice)
{
    // The window may go while the dialog is open and take it along: unanswered is cancelled.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    auto answer = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, read](int result) {
        if (result == QDialog::Accepted) {
            *answer = read();
        }
    });
    QObject::connect(dialog, &QObject::destroyed, &guard, [answer, choice] { choice(*answer); });
    dialog->open();
}

void DialogOpenPanel::askForFolder(const QStringList& choices, const QString& start, Choice choice)
{
    auto* dialog = new QDialog(parentWindow);
    dialog->setObjectName(u"fullScanPanel"_s);
    dialog->setWindowTitle(u"Full Scan"_s);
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
    openAndAnswer(
        dialog,
        [list]() -> std::optional<QString> {
            return list->currentItem() ? std::optional<QString>(list->currentItem()->text()) : std::nullopt;
        },
        std::move(choice));
}

void DialogOpenPanel::askForItem(const QString& start, Choice choice)
{
    auto* dialog = new QFileDialog(parentWindow, u"Click on what you want to scan"_s, start);
    dialog->setObjectName(u"scanPanel"_s);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(folders_ ? QFileDialog::Directory : QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, u"Scan"_s);
    openAndAnswer(
        dialog,
        [dialog]() -> std::optional<QString> {
            const QStringList files = dialog->selectedFiles();
            return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
        },
        std::move(choice));
}
