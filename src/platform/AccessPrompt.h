#pragma once

#include "platform/AncestorFolderFilter.h"

#include <QMutex>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// What the user is shown when a folder has to be granted.
struct AccessPromptTexts {
    QString title;
    QString message;
    QString prompt;
};

// One question for access: `requested` is the path access is needed for, `startFolder` where a
// chooser opens (the path itself, else its nearest existing ancestor).
struct AccessRequest {
    QString requested;
    QString startFolder;
    AncestorFolderFilter delegate;
    AccessPromptTexts texts;
    // The scanned system's root on disk: nothing above it is offered.
    QString systemRoot = QStringLiteral("/");
};

// Asks the user for access to a folder: a folder dialog in the window, a question on a terminal,
// a scripted answer in tests. Asked on the main thread only.
class AccessPrompt {
public:
    // The folder the user chose, or nothing when the user refused or could not be asked. A chosen
    // folder the delegate does not enable counts as a refusal.
    using Answer = std::function<void(std::optional<QString>)>;

    AccessPrompt() = default;
    virtual ~AccessPrompt() = default;
    AccessPrompt(const AccessPrompt&) = delete;
    AccessPrompt& operator=(const AccessPrompt&) = delete;

    // Asks, and calls `answer` once on the main thread. A prompt that answers at once (a terminal,
    // a script) does so before it returns, with askForAccess; a dialog answers when it closes and
    // never runs an event loop of its own.
    virtual void ask(const AccessRequest& request, Answer answer)
    {
        answer(askForAccess(request.requested, request.startFolder, request.delegate, request.texts));
    }
    // Whether ask always answers before it returns.
    virtual bool answersAtOnce() const { return true; }

    // The answer of a prompt that answers at once.
    virtual std::optional<QString> askForAccess(const QString& /*requested*/, const QString& /*startFolder*/,
                                                const AncestorFolderFilter& /*delegate*/,
                                                const AccessPromptTexts& /*texts*/)
    {
        return std::nullopt;
    }

    // Whether a folder granted through this prompt is recorded for later runs (when the caller
    // asks for it); a prompt that grants for one run only says no, and keeps its grants itself.
    virtual bool remembersAnswers() const { return true; }

    // Grants that hold for as long as this prompt lives (one run), usable from any thread.
    void grantForThisRun(const QString& folder);
    bool grantedForThisRun(const QString& folder) const;

private:
    mutable QMutex mutex;
    QSet<QString> runGrants;
};
