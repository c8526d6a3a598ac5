#pragma once

#include "cli/Command.h"

#include <memory>
#include <vector>

class CliIO;

// quorvex-cli: the global options (accepted anywhere on the line), the table of commands, and
// the dispatch to the one named.
class CommandLine {
public:
    explicit CommandLine(Environment environment);
    // Runs the line (`arguments` with the program name first) and returns the exit status.
    int run(const QStringList& arguments, CliIO& io);

private:
    QString overallHelp() const;
    QString commandHelp(const Command& command, const QCommandLineParser& parser) const;
    int usageError(CliIO& io, const QString& problem, const Command* command) const;
    // The scanned system from the global options, then the command.
    int runCommand(Command& command, const QCommandLineParser& parser, CliIO& io) const;

    std::vector<std::unique_ptr<Command>> commands;
    Environment process;
};
