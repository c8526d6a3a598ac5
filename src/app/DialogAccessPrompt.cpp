#include "app/DialogAccessPrompt.h"

#include "platform/AncestorFolderFilter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DialogAccessPrompt::DialogAccessPrompt(QWidget* window)
    : parentWindow(window)
{}

QStringList DialogAccessPrompt::choicesFor(const QString& requested)
{
    QStringList choices;
    QString path = requested;
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    while (!path.isEmpty()) {
        choices.append(path);
        if (path == u"/"_s) {
            break;
        }
        const qsizetype slash = path.lastIndexOf(u'/');
        path = slash <= 0 ? u"/"_s : path.left(slash);
    }
    return choices;
}

std::optional<QString> DialogAccessPrompt::askForAccess(const QString& requested, const QString& /*startFolder*/,
                                                        const AncestorFolderFilter& delegate,
                                                        const AccessPromptTexts& texts)
{
    // On the heap and watched: the window may go while the question is open (the application
    // quits), and takes the dialog with it.
    QPointer<QDialog> dialog = new QDialog(parentWindow);
    dialog->setObjectName(u"accessPrompt"_s);
    dialog->setWindowTitle(texts.title);
    dialog->setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(texts.message, dialog);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* choices = new QListWidget(dialog);
    choices->setObjectName(u"choices"_s);
    for (const QString& folder : choicesFor(requested)) {
        if (delegate.panel(nullptr, QUrl::fromLocalFile(folder))) {
            choices->addItem(folder);
        }
    }
    choices->setCurrentRow(0);
    layout->addWidget(choices);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* allow = buttons->addButton(texts.prompt, QDialogButtonBox::AcceptRole);
    allow->setObjectName(u"allow"_s);
    allow->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(choices, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    std::optional<QString> chosen;
    if (choices->count() > 0 && dialog->exec() == QDialog::Accepted && dialog && choices->currentItem()) {
        chosen = choices->currentItem()->text();
    }
    delete dialog;
    return chosen;
}
