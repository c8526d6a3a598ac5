#pragma once

#include "base/Environment.h"
#include "base/SystemLocations.h"
#include "base/Settings.h"
#include "platform/AccessPrompt.h"

#include <memory>

// The collaborators a scan, a grant or a command works with: the scanned system's locations, the
// user defaults that hold flags and grants, and the prompt asked when a folder is not granted yet.
// Passed in, never set process-wide, so a window, a watcher and a command line can share a process
// and tests cannot leak into each other. Copies share the defaults and the prompt.
struct ScanContext {
    ScanContext() = default;
    ScanContext(SystemLocations locations, std::shared_ptr<Settings> defaults,
                std::shared_ptr<AccessPrompt> accessPrompt = nullptr, Environment process = Environment())
        : locations(std::move(locations))
        , defaults(std::move(defaults))
        , accessPrompt(std::move(accessPrompt))
        , process(std::move(process))
    {}

    SystemLocations locations;
    std::shared_ptr<Settings> defaults = Settings::standard();
    // None refuses every folder that no grant covers yet.
    std::shared_ptr<AccessPrompt> accessPrompt;
    // What the program took from its environment: the store's and the shipped data's folders,
    // the engine program, the update server.
    Environment process;
};
