#pragma once

#include "platform/AccessPrompt.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// The access prompt of the window: a dialog titled with the prompt's title that offers the
// requested path and its ancestors (only those the panel delegate enables) and grants the one
// the user chooses with the "Allow" button. The dialog is opened, never run in a loop of its
// own; questions asked while one is on screen wait their turn, and the same folder asked twice is
// answered once for both.
class DialogAccessPrompt : public AccessPrompt {
public:
    explicit DialogAccessPrompt(QWidget* window = nullptr);
    ~DialogAccessPrompt() override;
    void setWindow(QWidget* window) { parentWindow = window; }

    void ask(const AccessRequest& request, Answer answer) override;
    bool answersAtOnce() const override { return false; }

    // The folders offered for `requested`: the path itself, then each ancestor up to "/".
    static QStringList choicesFor(const QString& requested);

private:
    struct Question {
        AccessRequest request;
        QList<Answer> answers;
    };
    void showNext();
    void answered(std::optional<QString> chosen);

    QPointer<QWidget> parentWindow;
    // The context of what a dialog reports back: gone with this prompt.
    QObject guard;
    QList<Question> questions;
    bool showing = false;
};
