/*
 * Declares a test access prompt. Its answer, remember flag and folder are public fields a test
 * sets beforehand; its record of requests, start folders and last texts is read afterwards.
 */
#pragma once

#include "platform/AccessPrompt.h"

#include <QStringList>

// An access prompt with a scripted answer, recording what it was asked.
class ScriptedAccessPrompt : public AccessPrompt {
public:
    enum class Answer { AllowRequested, Refuse, ChooseFolder };

    explicit ScriptedAccessPrompt(Answer answer = Answer::AllowRequested, QString folder = QString());

    std::optional<QString> askForAccess(const QString& requested, const QString& startFolder,
                                        const AncestorFolderFilter& delegate,
                                        const AccessPromptTexts& texts) override;
    bool remembersAnswers() const override { return remember; }

    Answer answer;
    // Returned by remembersAnswers(); it stays true unless a test clears it.
    bool remember = true;
    QString folder;
    QStringList asked;
    QStringList startFolders;
    AccessPromptTexts lastTexts;
};
