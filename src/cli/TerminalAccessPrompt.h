#pragma once

#include "platform/AccessPrompt.h"

#include <QSet>

class CliIO;

// Asks for folder access on the terminal: yes to everything with --allow-access, a question when
// standard input and error are terminals, otherwise a refusal. A refused folder is asked for only
// once per run; a folder that does not exist is refused without a question.
class TerminalAccessPrompt : public AccessPrompt {
public:
    // `allowEverything` answers yes without asking; `remember` records what was granted;
    // `mayAsk` false never asks, even on a terminal (a scheduled scan: access as granted).
    TerminalAccessPrompt(CliIO& io, bool allowEverything, bool remember, bool mayAsk = true);

    std::optional<QString> askForAccess(const QString& requested, const QString& startFolder,
                                        const AncestorFolderFilter& delegate,
                                        const AccessPromptTexts& texts) override;
    bool remembersAnswers() const override { return remember; }

private:
    CliIO& io;
    bool allowEverything;
    bool remember;
    bool mayAsk;
    QSet<QString> refused;
};
