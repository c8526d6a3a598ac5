#include "cli/TerminalAccessPrompt.h"

#include "cli/CliIO.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

TerminalAccessPrompt::TerminalAccessPrompt(bool allowEverything, bool remember)
    : allowEverything(allowEverything)
    , remember(remember)
{}

std::optional<QString> TerminalAccessPrompt::refuse(const QString& requested, const QString& why)
{
    if (!refused.contains(requested)) {
        refused.insert(requested);
        CliIO::err(
            u"quorvex-cli: warning: no access to %1 (%2); nothing there is scanned. Grant it with "
            "'quorvex-cli grant home|applications|whole' or pass --allow-access.\n"_s.arg(requested, why));
    }
    return std::nullopt;
}

std::optional<QString>
TerminalAccessPrompt::askForAccess(const QString& requested, const QString& /*startFolder*/,
                                   const AppSandboxFileAccessOpenSavePanelDelegate& /*delegate*/,
                                   const AccessPromptTexts& texts)
{
    if (refused.contains(requested)) {
        return std::nullopt;
    }
    // Nothing to read at a folder that does not exist: no question and no warning.
    if (!QFileInfo::exists(requested)) {
        return std::nullopt;
    }
    if (allowEverything) {
        return requested;
    }
    if (!CliIO::stdinIsTerminal() || !CliIO::stderrIsTerminal()) {
        return refuse(requested, u"access was not granted and there is no terminal to ask"_s);
    }
    CliIO::err(u"%1: %2\n  %3\n%4? [y/N] "_s.arg(texts.title, texts.message, requested, texts.prompt));
    const std::optional<QString> answer = CliIO::readLine();
    if (answer && (answer->compare(u"y"_s, Qt::CaseInsensitive) == 0 ||
                   answer->compare(u"yes"_s, Qt::CaseInsensitive) == 0)) {
        return requested;
    }
    return refuse(requested, u"refused"_s);
}
