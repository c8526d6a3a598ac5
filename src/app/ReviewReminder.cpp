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
    if (defaults.stringForKey(u"ratingFirstUse"_s).isEmpty()) {
        (void)defaults.setString(u"ratingFirstUse"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    }
    const int count = defaults.stringForKey(u"ratingUses"_s).toInt();
    (void)defaults.setString(u"ratingUses"_s, QString::number(count + 1));
}

void ReviewReminder::remindLater(Settings& defaults) const
{
    (void)defaults.setString(u"ratingFirstUse"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    (void)defaults.setString(u"ratingUses"_s, u"0"_s);
}

bool ReviewReminder::isDue(const Settings& defaults) const
{
    if (previewMode) {
        return true;
    }
    const QDateTime first = QDateTime::fromString(defaults.stringForKey(u"ratingFirstUse"_s), Qt::ISODate);
    if (!first.isValid()) {
        return false;
    }
    const double days = static_cast<double>(first.secsTo(QDateTime::currentDateTimeUtc())) / 86400.0;
    return defaults.stringForKey(u"ratingUses"_s).toInt() >= usesUntilPrompt && days >= daysUntilPrompt;
}
