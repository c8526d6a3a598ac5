#pragma once

#include "platform/AccessPrompt.h"

#include <QPointer>
#include <QWidget>

// The access prompt of the window: a dialog titled with the prompt's title that offers the
// requested path and its ancestors (only those the panel delegate enables) and grants the one
// the user chooses with the "Allow" button.
class DialogAccessPrompt : public AccessPrompt {
public:
    explicit DialogAccessPrompt(QWidget* window = nullptr);
    void setWindow(QWidget* window) { parentWindow = window; }

    std::optional<QString> askForAccess(const QString& requested, const QString& startFolder,
                                        const AncestorFolderFilter& delegate,
                                        const AccessPromptTexts& texts) override;

    // The folders offered for `requested`: the path itself, then each ancestor up to "/".
    static QStringList choicesFor(const QString& requested);

private:
    QPointer<QWidget> parentWindow;
};
