#pragma once

#include "base/Environment.h"
#include "base/Settings.h"
#include "base/SystemLocations.h"
#include "platform/ScanContext.h"
#include "realtime/FolderSettleWatcher.h"

#include <memory>

// What the application starts with: the scanned system, the account's defaults, and whether a
// tray icon may keep it running without its window.
struct ShellOptions {
    ShellOptions() = default;
    ShellOptions(SystemLocations locations, std::shared_ptr<Settings> defaults, bool useTray = true,
                 Environment process = Environment())
        : locations(std::move(locations))
        , defaults(std::move(defaults))
        , useTray(useTray)
        , process(std::move(process))
    {}

    SystemLocations locations;
    std::shared_ptr<Settings> defaults = Settings::standard();
    bool useTray = true;
    // What the program took from its environment (the scanned system above comes from it too).
    Environment process;
    // How the applications and launch folders' watchers wait for a change to settle.
    FolderSettleWatcher::Timing settleTiming;

    static ShellOptions from(const Environment& environment)
    {
        ShellOptions options;
        options.locations = environment.locations;
        options.defaults = environment.settings();
        options.process = environment;
        return options;
    }
    ScanContext scanContext(std::shared_ptr<AccessPrompt> prompt) const
    {
        return ScanContext(locations, defaults, std::move(prompt), process);
    }
};
