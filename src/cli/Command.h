#pragma once

#include "base/CancellationToken.h"
#include "base/Result.h"
#include "cli/CliEnvironment.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>

// Completes the database store before a command reads it, naming on standard error what could
// not be installed.
void installStore(const CliEnvironment& environment);

// Runs `work` on a worker while the event loop runs; Ctrl-C cancels its token (`interrupted`
// then says so).
Result runInterruptibly(const std::function<Result(const CancellationToken&)>& work, bool* interrupted);

// One command of quorvex-cli: `quorvex-cli [global options] <name> <arguments>`.
class Command {
public:
    Command() = default;
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    virtual QString name() const = 0;
    // The usage lines of the command, without the program name and the global options.
    virtual QStringList usage() const = 0;
    // The options of its own.
    virtual QList<QCommandLineOption> options() const { return {}; }
    // Runs with the arguments after its name and the parsed line; returns the exit status.
    virtual int execute(const QStringList& arguments, const QCommandLineParser& parser,
                        CliEnvironment& environment) = 0;

protected:
    // Says `problem` and the command's usage on standard error; the exit status of bad input.
    int usageFailure(CliIO& io, const QString& problem) const;
};
