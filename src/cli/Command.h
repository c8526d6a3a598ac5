#pragma once

#include <QString>
#include <QStringList>

// One command of quorvex-cli: `quorvex-cli [global options] <name> <arguments>`.
class Command {
public:
    virtual ~Command() = default;
    virtual QString name() const = 0;
    // The usage lines of the command, without the program name.
    virtual QString usage() const = 0;
    // Runs the command with the arguments after its name; returns the exit status.
    virtual int execute(const QStringList& arguments) = 0;
};
