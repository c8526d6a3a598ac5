#pragma once

#include "base/Settings.h"

#include <QString>

#include <memory>

// The rating prompt's component: its settings, and the uses and days it counts in the user
// defaults ("ratingUses", "ratingFirstUse") to know when a prompt would be due.
class ReviewReminder {
public:
    // The application's schedule: due after three uses over five days, whatever the version,
    // and again after a new version once rated.
    static ReviewReminder withSchedule(const QString& bundleId);

    void setUsesUntilPrompt(int uses) { usesUntilPrompt = uses; }
    void setDaysUntilPrompt(double days) { daysUntilPrompt = days; }
    void setApplicationBundleID(const QString& identifier) { bundleId = identifier; }
    void setOnlyPromptIfLatestVersion(bool only) { onlyLatest = only; }
    void setPreviewMode(bool preview) { previewMode = preview; }
    void setPromptForNewVersionIfUserRated(bool again) { promptAgain = again; }

    int uses() const { return usesUntilPrompt; }
    double days() const { return daysUntilPrompt; }
    QString applicationBundleID() const { return bundleId; }
    bool onlyPromptIfLatestVersion() const { return onlyLatest; }
    bool isPreviewMode() const { return previewMode; }
    bool promptForNewVersionIfUserRated() const { return promptAgain; }

    // Counts one use (a launch) in `defaults`.
    void recordUse(Settings& defaults) const;
    // Enough uses and days have passed for a prompt (or preview mode is on).
    bool isDue(const Settings& defaults) const;
    // The user said "not now": the uses and days are counted again from today.
    void remindLater(Settings& defaults) const;

private:
    int usesUntilPrompt = 10;
    double daysUntilPrompt = 10.0;
    QString bundleId;
    bool onlyLatest = true;
    bool previewMode = false;
    bool promptAgain = false;
};
