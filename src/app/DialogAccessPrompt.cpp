/*
 * Turns access requests into a folder-choice dialog, shown one at a time. ask merges requests for
 * the same path into one queued question. showNext offers that path and its ancestors, filtered to
 * the scanned system and the delegate, and opens a ChoiceDialog. answered takes the front question
 * off the queue, gives the choice to every waiting answer, and shows the next one. The showing
 * flag keeps a second dialog from opening while one is up, and the destructor answers whatever is
 * left with nothing.
 */
#include "app/DialogAccessPrompt.h"

#include "app/ChoiceDialog.h"
#include "platform/AncestorFolderFilter.h"

#include <QListWidget>
#include <QUrl>

using namespace Qt::StringLiterals;

DialogAccessPrompt::DialogAccessPrompt(QWidget* window)
    : parentWindow(window)
{}

QStringList DialogAccessPrompt::choicesFor(const QString& requested)
{
    QStringList choices;
    QString path = requested;
    // Trailing slashes are dropped but a lone "/" is kept. For example, "/a/b/" becomes "/a/b",
    // and the list is then "/a/b", "/a", "/". An empty path gives an empty list.
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    while (!path.isEmpty()) {
        choices.append(path);
        if (path == u"/"_s) {
            break;
        }
        const qsizetype slash = path.lastIndexOf(u'/');
        // A slash at index 0, or no slash at all, makes the next entry "/"; "/a" is followed by
        // "/".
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
        // Requests are matched on the requested path alone; the first request's texts and root are
        // the ones shown.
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
    // The question is taken off the queue before its answers run, so an answer that calls ask
    // queues behind it and never joins it.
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
    QStringList choices;
    const QString root = request.systemRoot;
    const auto ofTheSystem = [&root](const QString& folder) {
        // With root "/sys", "/sys" and "/sys/a" pass but "/sysx" and "/" do not; a root of "/"
        // passes every folder.
        return root == u"/"_s || folder == root || folder.startsWith(root + u'/');
    };
    for (const QString& folder : choicesFor(request.requested)) {
        // Only folders of the scanned system: never the disk above its root.
        if (ofTheSystem(folder) && request.delegate.panel(nullptr, QUrl::fromLocalFile(folder))) {
            choices.append(folder);
        }
    }
    if (choices.isEmpty()) {
        // With nothing to offer, the question is refused at once and the queue moves on to the
        // next.
        answered(std::nullopt);
        return;
    }
    showing = true;
    // On the heap: the window may go while the question is open (the application quits), and
    // take the dialog with it; the question is then answered as refused.
    const ChoiceDialog::Parts parts =
        ChoiceDialog::withChoices(parentWindow, u"accessPrompt"_s, request.texts.title, request.texts.message,
                                  choices, QString(), request.texts.prompt, u"allow"_s, root);
    QListWidget* list = parts.list;
    // guard is a member, so if the prompt goes first the connection drops with it and the
    // destructor answers instead.
    ChoiceDialog::openForOneAnswer(
        parts.dialog, parentWindow, [list] { return ChoiceDialog::chosen(list); }, &guard,
        [this](std::optional<QString> chosen) { answered(std::move(chosen)); });
}
