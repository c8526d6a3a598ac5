/*
 * Parses the schedule subcommands, builds a ScheduledScan from the arguments and hands it to the
 * account's ScanSchedule, or removes the schedule or reports on it. execute checks the subcommand
 * word first and then its argument count, and only then obtains the schedule. status goes to
 * printStatus, off goes to remove, and quick or full go through requested, which validates the
 * frequency, --at and, for full, the folder before set is called. Argument mistakes return through
 * usageFailure, while a failure of the scheduler itself is printed to standard error and returns
 * ExitError.
 */
#include "cli/ScheduleCommand.h"

#include "base/PathText.h"
#include "terminal/CliIO.h"
#include "platform/ScanSchedule.h"
#include "appdata/ScanHistory.h"
#include "scan/ScanSession.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// Shared by options() and by the parsing code, so the parser recognizes --at and isSet/value look
// up the same option object.
const QCommandLineOption atOption(u"at"_s, u"The time of day the scan runs (24-hour HH:MM; 12:00 unless given)."_s,
                                  u"HH:MM"_s);

// The status: what is set, what it runs, where it is kept, and what its last run did.
int printStatus(CliIO& io, const ScanSchedule& schedule, const CliEnvironment& environment)
{
    // current reports a read failure through problem; no scan with an empty problem means nothing
    // is scheduled, which prints off and exits clean rather than as an error.
    QString problem;
    const std::optional<ScheduledScan> scan = schedule.current(&problem);
    if (!scan) {
        if (!problem.isEmpty()) {
            io.err(u"quorvex-cli: schedule: %1\n"_s.arg(problem));
            return ExitError;
        }
        io.out(u"off\n"_s);
        return ExitClean;
    }
    io.out(scan->describe() + u'\n');
    io.out(u"runs: %1\n"_s.arg(scan->command(environment.process.commandLineProgram).join(u' ')));
    for (const QString& file : schedule.files()) {
        io.out(u"kept in: %1\n"_s.arg(PathText::forText(file)));
    }
    // lastScheduled reuses the same problem string: no last run with an empty problem means the
    // history was read and holds none, otherwise reading it failed; neither case changes the exit
    // status.
    const std::optional<HistoryScan> last = ScanHistory(environment.process.applicationDataFolder).lastScheduled(&problem);
    if (last) {
        io.out(u"last run: %1, %2 (exit status %3)\n"_s.arg(last->started.toLocalTime().toString(Qt::ISODate),
                                                            last->result, QString::number(last->exitStatus)));
    } else {
        io.out(problem.isEmpty() ? u"last run: none yet\n"_s : u"last run: the history cannot be read: %1\n"_s.arg(problem));
    }
    // Only a failed write to standard output turns the status into an error.
    return io.outputFailed() ? ExitError : ExitClean;
}

// The schedule the arguments ask for, or why they are not one.
std::optional<ScheduledScan> requested(const QStringList& arguments, const QCommandLineParser& parser,
                                       CliEnvironment& environment, QString* problem)
{
    ScheduledScan scan;
    scan.root = environment.locations.root();
    scan.home = environment.locations.homeDirectory();
    // The caller has already checked that the first argument is quick or full, so first() never
    // runs on an empty list. A full schedule carries the folder as well: full DIR daily is 3
    // arguments, quick daily is 2.
    const bool full = arguments.first() == u"full"_s;
    scan.kind = full ? ScheduledScan::Kind::full : ScheduledScan::Kind::quick;
    const qsizetype expected = full ? 3 : 2;
    if (arguments.size() != expected) {
        *problem = full ? u"schedule full DIR daily|weekly"_s : u"schedule quick daily|weekly"_s;
        return std::nullopt;
    }
    const QString frequency = arguments.last();
    if (frequency != u"daily"_s && frequency != u"weekly"_s) {
        *problem = u"how often? daily or weekly (not %1)"_s.arg(frequency);
        return std::nullopt;
    }
    scan.frequency = frequency == u"daily"_s ? ScheduledScan::Frequency::daily : ScheduledScan::Frequency::weekly;
    // Without --at, scan.at keeps the default that ScheduledScan gives it.
    if (parser.isSet(atOption)) {
        scan.at = ScheduledScan::timeOfDay(parser.value(atOption));
        // timeOfDay signals text it cannot use by returning an invalid time.
        if (!scan.at.isValid()) {
            *problem = u"--at takes a time of day as HH:MM, from 00:00 to 23:59 (not %1)"_s.arg(parser.value(atOption));
            return std::nullopt;
        }
    }
    if (full) {
        // The folders a full scan takes, as the scan itself checks them.
        scan.folder = QDir::cleanPath(QDir::current().absoluteFilePath(arguments.at(1)));
        // The session exists only to ask which folders a full scan accepts, and the check is an
        // exact string match against that list.
        const ScanSession session(environment.scanContext(nullptr));
        if (!session.fullScanChoices().contains(scan.folder)) {
            *problem = u"a full scan covers one of: %1 (not %2)"_s.arg(session.fullScanChoices().join(u", "_s),
                                                                      PathText::forText(scan.folder));
            return std::nullopt;
        }
    }
    return scan;
}

} // namespace

QStringList ScheduleCommand::usage() const
{
    return {u"schedule quick daily|weekly [--at HH:MM]"_s, u"schedule full DIR daily|weekly [--at HH:MM]"_s,
            u"schedule off"_s, u"schedule status"_s};
}

QList<QCommandLineOption> ScheduleCommand::options() const
{
    return {atOption};
}

int ScheduleCommand::execute(const QStringList& arguments, const QCommandLineParser& parser,
                             CliEnvironment& environment)
{
    CliIO& io = environment.io;
    const auto fail = [&](const QString& problem) { return usageFailure(io, problem); };
    // value(0) gives an empty string when no argument was given, which is answered with a question
    // rather than reported as an unknown subcommand.
    const QString what = arguments.value(0);
    const bool setting = what == u"quick"_s || what == u"full"_s;
    if (!setting && what != u"off"_s && what != u"status"_s) {
        return fail(what.isEmpty() ? u"quick, full, off or status?"_s : u"unknown subcommand %1"_s.arg(what));
    }
    // off and status take no further words and no --at; --at given alongside them is rejected
    // rather than ignored.
    if (!setting && (arguments.size() != 1 || parser.isSet(atOption))) {
        return fail(u"%1 takes nothing more"_s.arg(what));
    }
    // Obtained only after the word checks pass; the status, off and set branches below all use it.
    const std::unique_ptr<ScanSchedule> schedule = ScanSchedule::forAccount(environment.process);
    if (what == u"status"_s) {
        return printStatus(io, *schedule, environment);
    }
    QString effect;
    if (what == u"off"_s) {
        // The effect text that remove writes is not printed; only a failure reason is.
        if (const Result removed = schedule->remove(&effect); !removed) {
            io.err(u"quorvex-cli: schedule: %1\n"_s.arg(removed.reason()));
            return ExitError;
        }
        io.out(u"off\n"_s);
        return ExitClean;
    }
    QString problem;
    const std::optional<ScheduledScan> scan = requested(arguments, parser, environment, &problem);
    if (!scan) {
        return fail(problem);
    }
    // The effect text from set, what the scheduler was made to do, is printed after the scan's
    // description.
    if (const Result set = schedule->set(*scan, &effect); !set) {
        io.err(u"quorvex-cli: schedule: the schedule could not be set: %1\n"_s.arg(set.reason()));
        return ExitError;
    }
    io.out(scan->describe() + u'\n' + effect + u'\n');
    return io.outputFailed() ? ExitError : ExitClean;
}
