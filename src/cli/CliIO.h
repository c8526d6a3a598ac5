#pragma once

#include <QString>

#include <optional>

// Standard output and error of the command line, and whether they are terminals.
class CliIO {
public:
    static void out(const QString& text);
    static void err(const QString& text);
    static bool stdinIsTerminal();
    static bool stderrIsTerminal();
    // One line from standard input without its line end; nothing at end of input.
    static std::optional<QString> readLine();
};

enum ExitStatus : int { ExitClean = 0, ExitDetections = 1, ExitError = 2 };
