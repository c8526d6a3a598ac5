#pragma once

#include "base/Environment.h"
#include "base/Settings.h"
#include "base/SystemLocations.h"
#include "platform/ScanContext.h"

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

    // The program as the user started it, for a command they are told to run.
    QString program() const { return process.invokedAs.isEmpty() ? QStringLiteral("quorvex-cli") : process.invokedAs; }

    // The context of a scan, a grant or a watch, asking through `prompt`.
    ScanContext scanContext(std::shared_ptr<AccessPrompt> prompt) const
    {
        return ScanContext(locations, defaults, std::move(prompt), process);
    }
};
