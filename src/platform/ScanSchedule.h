#pragma once

#include "base/Result.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <memory>
#include <optional>

struct Environment;

// A scan that runs on its own: a quick scan, or a full scan of a folder, daily or weekly (on
// Mondays) at a time of day.
struct ScheduledScan {
    enum class Kind { quick, full };
    enum class Frequency { daily, weekly };

    Kind kind = Kind::quick;
    // The full scan's folder, as the scanned system names it.
    QString folder;
    Frequency frequency = Frequency::daily;
    QTime at{12, 0};
    // The scanned system: its root on this machine and its home folder.
    QString root;
    QString home;

    // "quick scan, daily at 12:00" or "full scan of /Users, weekly on Monday at 09:30".
    QString describe() const;
    // The command the schedule runs: `program` (quorvex-cli, absolute) with the scanned system,
    // the scan and --scheduled.
    QStringList command(const QString& program) const;
    // The schedule that `command` (as command() makes it) runs; nothing when it is not one.
    static std::optional<ScheduledScan> fromCommand(const QStringList& command);
    // "HH:MM" read strictly; an invalid time otherwise.
    static QTime timeOfDay(const QString& text);
    friend bool operator==(const ScheduledScan&, const ScheduledScan&) = default;
};

// The account's scheduled scan, kept by the system's own scheduler: a user timer of the service
// manager on Linux, a launch agent on macOS. Its files are its only state: what it wrote is what
// it reads back and all that it removes.
class ScanSchedule {
public:
    virtual ~ScanSchedule() = default;

    // The scheduler of this system for the account `environment` names, running its quorvex-cli.
    static std::unique_ptr<ScanSchedule> forAccount(const Environment& environment);

    // The schedule set now; nothing when none is (and `problem` empty), or when its files cannot
    // be read (and `problem` says why).
    virtual std::optional<ScheduledScan> current(QString* problem) const = 0;
    // Sets `scan`, replacing the schedule there was; `effect` says when it takes effect (now, or
    // at the next login where no service manager runs).
    virtual Result set(const ScheduledScan& scan, QString* effect) = 0;
    // Removes the schedule's files (nothing else); `effect` as for set().
    virtual Result remove(QString* effect) = 0;
    // The files the schedule is kept in.
    virtual QStringList files() const = 0;
};
