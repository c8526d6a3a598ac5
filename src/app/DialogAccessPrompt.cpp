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

DialogAccessPrompt::~DialogAccessPrompt()
{
    // Whoever still waits learns that nobody will answer.
    const QList<Question> left = std::exchange(questions, {});
    for (const Question& question : left) {
        for (const Answer& answer : question.answers) {
            answer(std::nullopt);
        }
    }
}

void DialogAccessPrompt::ask(const AccessRequest& request, Answer answer)
{
    for (Question& question : questions) {
        if (question.request.requested == request.requested) {
            question.answers.append(std::move(answer));
            return;
        }
    }
    questions.append(Question{request, {std::move(answer)}});
    if (!showing) {
        showNext();
    }
}

void DialogAccessPrompt::answered(std::optional<QString> chosen)
{
    showing = false;
    if (questions.isEmpty()) {
        return;
    }
    const Question question = questions.takeFirst();
    for (const Answer& answer : question.answers) {
        answer(chosen);
    }
    if (!questions.isEmpty()) {
        showNext();
    }
}

void DialogAccessPrompt::showNext()
{
    const AccessRequest& request = questions.first().request;
    // On the heap: the window may go while the question is open (the application quits), and
    // take the dialog with it; the question is then answered as refused.
    auto* dialog = new QDialog(parentWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(u"accessPrompt"_s);
    dialog->setWindowTitle(request.texts.title);
    dialog->setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(request.texts.message, dialog);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* choices = new QListWidget(dialog);
    choices->setObjectName(u"choices"_s);
    for (const QString& folder : choicesFor(request.requested)) {
        if (request.delegate.panel(nullptr, QUrl::fromLocalFile(folder))) {
            choices->addItem(folder);
        }
    }
    choices->setCurrentRow(0);
    layout->addWidget(choices);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* allow = buttons->addButton(request.texts.prompt, QDialogButtonBox::AcceptRole);
    allow->setObjectName(u"allow"_s);
    allow->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(choices, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    if (choices->count() == 0) {
        delete dialog;
        answered(std::nullopt);
        return;
    }
    showing = true;
    // Answered once: by the button, or as refused when the dialog goes unanswered.
    auto answer = std::make_shared<std::optional<std::optional<QString>>>();
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, choices](int result) {
        *answer = result == QDialog::Accepted && choices->currentItem()
                      ? std::optional<QString>(choices->currentItem()->text())
                      : std::nullopt;
    });
    QObject::connect(dialog, &QObject::destroyed, &guard, [this, answer] {
        answered(answer->value_or(std::nullopt));
    });
    dialog->open();
}
