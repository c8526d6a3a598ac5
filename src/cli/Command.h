#pragma once

#include "base/Environment.h"
#include "base/Settings.h"
#include "base/SystemLocations.h"
#include "platform/ScanContext.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class CliIO;

// What every command of quorvex-cli is given: the scanned system, the user defaults, the answer
// of --allow-access, and the terminal.
struct CliEnvironment {
    SystemLocations locations;
    std::shared_ptr<Settings> defaults;
    bool allowAccess = false;
    CliIO& io;
    // What the program took from its environment.
    Environment process;

    // The context of a scan, a grant or a watch, asking through `prompt`.
    ScanContext scanContext(std::shared_ptr<AccessPrompt> prompt) const
    {
        return ScanContext(locations, defaults, std::move(prompt), process);
    }
};

// Completes the database store before a command reads it, naming on standard error what could
// not be installed.
void installStore(const CliEnvironment& environment);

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
};
