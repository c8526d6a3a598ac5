#pragma once

// Exit statuses of quorvex-cli, also kept with every scan in the history.
enum ExitStatus : int {
    ExitClean = 0,
    ExitDetections = 1,
    ExitError = 2,
    ExitNothingScanned = 3,
    // Detected items that are still there after the removal asked for.
    ExitDetectionsRemain = 4,
    ExitStopped = 130,
};
