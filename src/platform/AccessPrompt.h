#pragma once

#include "platform/AppSandboxFileAccessOpenSavePanelDelegate.h"

#include <QString>

#include <optional>

// What the user is shown when a folder has to be granted.
struct AccessPromptTexts {
    QString title;
    QString message;
    QString prompt;
};

// Asks the user for access to a folder: a folder dialog in the window, a question on a terminal,
// a scripted answer in tests. Always called on the main thread.
class AccessPrompt {
public:
    virtual ~AccessPrompt() = default;

    // `requested` is the path access is needed for, `startFolder` where a chooser opens (the
    // path itself, else its nearest existing ancestor). Returns the folder the user chose, or
    // nothing when the user refused or could not be asked. A chosen folder the delegate does not
    // enable counts as a refusal.
    virtual std::optional<QString> askForAccess(const QString& requested, const QString& startFolder,
                                                const AppSandboxFileAccessOpenSavePanelDelegate& delegate,
                                                const AccessPromptTexts& texts) = 0;

    // Whether a folder granted through this prompt is recorded for later runs (when the caller
    // asks for it); a prompt that grants for one run only says no.
    virtual bool remembersAnswers() const { return true; }
};
