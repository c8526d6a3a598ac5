/*
 * Counts uses and the time since the first counted use in Settings, and works out whether the
 * review prompt is due; of the stored options, only preview mode changes what isDue returns.
 */
#include "app/ReviewReminder.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

ReviewReminder ReviewReminder::withSchedule(const QString& bundleId)
{
    ReviewReminder reminder;
    reminder.setUsesUntilPrompt(3);
    reminder.setDaysUntilPrompt(5.0);
    reminder.setApplicationBundleID(bundleId);
    reminder.setOnlyPromptIfLatestVersion(false);
    reminder.setPreviewMode(false);
    reminder.setPromptForNewVersionIfUserRated(true);
    return reminder;
}

void ReviewReminder::recordUse(Settings& defaults) const
{
    // Only the first recorded use sets the start time; later uses only add to the count.
    if (!defaults.ratingFirstUse().isValid()) {
        (void)defaults.setRatingFirstUse(QDateTime::currentDateTimeUtc());
    }
    (void)defaults.setRatingUses(defaults.ratingUses() + 1);
}

void ReviewReminder::remindLater(Settings& defaults) const
{
    (void)defaults.setRatingFirstUse(QDateTime::currentDateTimeUtc());
    (void)defaults.setRatingUses(0);
}

bool ReviewReminder::isDue(const Settings& defaults) const
{
    if (previewMode) {
        return true;
    }
    const QDateTime first = defaults.ratingFirstUse();
    // With no use ever recorded, the prompt is never due.
    if (!first.isValid()) {
        return false;
    }
    // Example: 432000 seconds since the first use is 5.0 days, so under the application's schedule
    // it is due at 3 or more uses.
    const double days = static_cast<double>(first.secsTo(QDateTime::currentDateTimeUtc())) / 86400.0;
    return defaults.ratingUses() >= usesUntilPrompt && days >= daysUntilPrompt;
}
