/*
 * Builds the list dialogs that ask for one folder, and opens them so the answer arrives exactly
 * once through a callback. withChoices assembles the dialog and returns it together with its list,
 * and chosen reads the stored path of the picked entry. openForOneAnswer opens the dialog, saves
 * what read gives on acceptance, and hands that value to answer when the dialog is destroyed.
 * Callers build with withChoices and then pass the parts to openForOneAnswer.
 */
#include "app/ChoiceDialog.h"

#include "base/SystemLocations.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace ChoiceDialog {

Parts withChoices(QWidget* window, const QString& objectName, const QString& title, const QString& message,
                  const QStringList& choices, const QString& current, const QString& acceptText,
                  const QString& acceptName, const QString& root)
{
    auto* dialog = new QDialog(window);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QLabel(message, dialog);
    text->setWordWrap(true);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("choices"));
    for (const QString& choice : choices) {
        // Each item shows the scanned system's name for the folder but keeps the folder on this
        // disk under Qt::UserRole, which is what chosen returns.
        auto* item = new QListWidgetItem(SystemLocations::systemPath(root, choice), list);
        item->setData(Qt::UserRole, choice);
        if (choice == current) {
            list->setCurrentItem(item);
        }
    }
    // When nothing matches current, the first row is chosen; with an empty choices list, no row
    // is.
    if (!list->currentItem()) {
        list->setCurrentRow(0);
    }
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* accept = buttons->addButton(acceptText, QDialogButtonBox::AcceptRole);
    accept->setObjectName(acceptName);
    accept->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // A double-click accepts exactly as the button does, so it goes through the same finished
    // handler.
    QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    layout->addWidget(text);
    layout->addWidget(list);
    layout->addWidget(buttons);
    return {dialog, list};
}

std::optional<QString> chosen(const QListWidget* list)
{
    return list->currentItem() ? std::optional<QString>(list->currentItem()->data(Qt::UserRole).toString())
                               : std::nullopt;
}

void openForOneAnswer(QDialog* dialog, QWidget* window, std::function<std::optional<QString>()> read,
                      const QObject* guard, std::function<void(std::optional<QString>)> answer)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // Shared by the two connections: finished fills it and destroyed reads it.
    auto given = std::make_shared<std::optional<QString>>();
    // Only an accepted result calls read. A rejection, or a dialog destroyed without finishing,
    // leaves the value empty.
    QObject::connect(dialog, &QDialog::finished, dialog, [given, read = std::move(read)](int result) {
        if (result == QDialog::Accepted) {
            *given = read();
        }
    });
    // The answer is delivered on destruction, which WA_DeleteOnClose brings after any close, so it
    // runs once whether the dialog was accepted, rejected or torn down with its window. If guard
    // is destroyed first, the connection goes with it and answer never runs.
    QObject::connect(dialog, &QObject::destroyed, guard,
                     [given, answer = std::move(answer)] { answer(*given); });
    // open returns at once; the result only comes back through the connections above.
    dialog->open();
}

} // namespace ChoiceDialog
