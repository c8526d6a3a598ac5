/*
 * Renders a scheduled scan as a description and as the command line its scheduler runs, and reads
 * that command back. fromCommand accepts only the layout command() builds and leaves frequency and
 * time at their defaults, for the caller to take from the scheduler's own files.
 */
#include "platform/ScanSchedule.h"

#include "base/SystemLocations.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString ScheduledScan::describe() const
{
    // The folder as the scanned system names it.
    const QString what =
        kind == Kind::quick ? u"quick scan"_s : u"full scan of %1"_s.arg(SystemLocations::systemPath(root, folder));
    const QString when = frequency == Frequency::daily ? u"daily"_s : u"weekly on Monday"_s;
    return u"%1, %2 at %3"_s.arg(what, when, at.toString(u"HH:mm"_s));
}

QStringList ScheduledScan::command(const QString& program) const
{
    // A quick scan makes 8 words (program, --root, root, --home, home, scan, quick, --scheduled);
    // a full scan adds its folder for 9, the two sizes fromCommand accepts.
    QStringList line{program, u"--root"_s, root, u"--home"_s, home, u"scan"_s};
    if (kind == Kind::quick) {
        line << u"quick"_s;
    } else {
        line << u"full"_s << folder;
    }
    line << u"--scheduled"_s;
    return line;
}

std::optional<ScheduledScan> ScheduledScan::fromCommand(const QStringList& command)
{
    ScheduledScan scan;
    const qsizetype size = command.size();
    // The program word at index 0 is not checked.
    if (size < 8 || command.at(1) != u"--root"_s || command.at(3) != u"--home"_s || command.at(5) != u"scan"_s ||
        command.last() != u"--scheduled"_s) {
        return std::nullopt;
    }
    scan.root = command.at(2);
    scan.home = command.at(4);
    if (command.at(6) == u"quick"_s && size == 8) {
        scan.kind = Kind::quick;
    } else if (command.at(6) == u"full"_s && size == 9) {
        scan.kind = Kind::full;
        scan.folder = command.at(7);
    } else {
        return std::nullopt;
    }
    return scan;
}

QTime ScheduledScan::timeOfDay(const QString& text)
{
    // Two-digit hours 00 to 23 and minutes 00 to 59 only: "9:30" and "24:00" both give an invalid
    // time.
    static const QRegularExpression shape(u"^([01][0-9]|2[0-3]):([0-5][0-9])$"_s);
    const QRegularExpressionMatch match = shape.match(text);
    return match.hasMatch() ? QTime(match.captured(1).toInt(), match.captured(2).toInt()) : QTime();
}
