/*
 * Answers folder access requests during a command-line run by checking, in order, the folders
 * refused earlier in the run, whether the folder exists, the allow-everything flag, and whether
 * asking is possible at all. Only then does it ask on standard error and read a line from standard
 * input.
 */
#include "cli/TerminalAccessPrompt.h"

#include "terminal/CliIO.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

TerminalAccessPrompt::TerminalAccessPrompt(CliIO& io, bool allowEverything, bool remember, bool mayAsk)
    : io(io)
    , allowEverything(allowEverything)
    , remember(remember)
    , mayAsk(mayAsk)
{}

std::optional<QString>
TerminalAccessPrompt::askForAccess(const QString& requested, const QString& /*startFolder*/,
                                   const AncestorFolderFilter& /*delegate*/,
                                   const AccessPromptTexts& texts)
{
    if (refused.contains(requested)) {
        return std::nullopt;
    }
    // Nothing to read at a folder that does not exist: no question.
    if (!QFileInfo::exists(requested)) {
        return std::nullopt;
    }
    if (allowEverything) {
        return requested;
    }
    if (!mayAsk || !io.stdinIsTerminal() || !io.stderrIsTerminal()) {
        refused.insert(requested);
        return std::nullopt;
    }
    // The window's texts speak of a button; here the answer is typed.
    const QString why = texts.message.section(u". "_s, 0, 0);
    io.err(u"%1: %2.\n  %3\nType y and press Enter to allow access, anything else to refuse: "_s.arg(
        texts.title, why, requested));
    const std::optional<QString> answer = io.readLine();
    // Only y or yes, in any case, grants access; an empty line or any other text refuses.
    if (answer && (answer->compare(u"y"_s, Qt::CaseInsensitive) == 0 ||
                   answer->compare(u"yes"_s, Qt::CaseInsensitive) == 0)) {
        return requested;
    }
    // At end of input nothing ended the prompt line, so a newline is written before the refusal.
    if (!answer) {
        io.err(u"\n"_s);
    }
    refused.insert(requested);
    return std::nullopt;
}
