#pragma once

// Exit statuses of quorvex-cli, also kept with every scan in the history.
enum ExitStatus : int {
    ExitClean = 0,
    ExitDetections = 1,
    ExitError = 2,
    ExitNothingScanned = 3,
    // Detected items that are still there after the removal asked for.
    ExitDetectionsRemain = 4,
    // Nothing was found in what was scanned, but not everything could be (each part named).
    ExitIncomplete = 5,
    ExitStopped = 130,
};
