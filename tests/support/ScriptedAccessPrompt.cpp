/*
 * Answers access requests as scripted, recording each requested path, its start folder and the
 * latest texts before answering.
 */
#include "support/ScriptedAccessPrompt.h"

ScriptedAccessPrompt::ScriptedAccessPrompt(Answer answer, QString folder)
    : answer(answer)
    , folder(std::move(folder))
{}

std::optional<QString> ScriptedAccessPrompt::askForAccess(const QString& requested,
                                                          const QString& startFolder,
                                                          const AncestorFolderFilter&,
                                                          const AccessPromptTexts& texts)
{
    asked.append(requested);
    startFolders.append(startFolder);
    lastTexts = texts;
    switch (answer) {
    case Answer::AllowRequested:
        return requested;
    case Answer::ChooseFolder:
        return folder;
    // A refusal falls through to nullopt; ChooseFolder returns the stored folder even when it is
    // empty.
    case Answer::Refuse:
        break;
    }
    return std::nullopt;
}
