/*
 * Implements `history`. With no arguments it lists the scans recorded by ScanHistory in the
 * application data folder; with `show ID` it prints one scan and its detections. Both forms share
 * jsonOf for JSON and lineOf for the tab-separated line. The show form adds a detectionList array
 * to the object, or indented detection lines under the plain line. Bad options and arguments go to
 * usageFailure. A history that cannot be read, or a failed write to standard output, ends in
 * ExitError.
 */
#include "cli/HistoryCommand.h"

#include "base/PathText.h"
#include "terminal/CliIO.h"
#include "appdata/ScanHistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QCommandLineOption jsonOption(u"json"_s, u"Print the history as JSON."_s);
const QCommandLineOption limitOption(u"limit"_s, u"Show at most N scans (newest first)."_s, u"N"_s);

// Times are written in ISO format as the scan holds them; only the plain line converts started to
// local time.
QJsonObject jsonOf(const HistoryScan& scan)
{
    return QJsonObject{{u"id"_s, scan.id},
                       {u"kind"_s, scan.kind},
                       {u"target"_s, scan.target},
                       {u"root"_s, scan.root},
                       {u"started"_s, scan.started.toString(Qt::ISODate)},
                       {u"ended"_s, scan.ended.toString(Qt::ISODate)},
                       {u"ran"_s, scan.ran},
                       {u"complete"_s, scan.complete},
                       {u"result"_s, scan.result},
                       {u"exitStatus"_s, scan.exitStatus},
                       {u"detections"_s, scan.detectionCount}};
}

// Six tab-separated columns: id, local start time, kind, target, detection count and result. An
// empty target prints as "-" so the columns stay in place, and the target passes through
// PathText::forText.
QString lineOf(const HistoryScan& scan)
{
    return u"%1\t%2\t%3\t%4\t%5\t%6\n"_s.arg(QString::number(scan.id), scan.started.toLocalTime().toString(Qt::ISODate),
                                             scan.kind, PathText::forText(scan.target.isEmpty() ? u"-"_s : scan.target),
                                             QString::number(scan.detectionCount), scan.result);
}

} // namespace

QStringList HistoryCommand::usage() const
{
    return {u"history [--json] [--limit N]"_s, u"history show ID [--json]"_s};
}

QList<QCommandLineOption> HistoryCommand::options() const
{
    return {jsonOption, limitOption};
}

int HistoryCommand::execute(const QStringList& arguments, const QCommandLineParser& parser,
                            CliEnvironment& environment)
{
    CliIO& io = environment.io;
    const auto fail = [&](const QString& problem) { return usageFailure(io, problem); };
    const bool json = parser.isSet(jsonOption);
    ScanHistory history(environment.process.applicationDataFolder);
    QString problem;
    if (arguments.isEmpty()) {
        // 0 stands for "no --limit" and is passed to scans() as is. A given value must parse and
        // be at least 1, so "--limit 0" and "--limit x" are usage errors.
        int limit = 0;
        if (parser.isSet(limitOption)) {
            bool number = false;
            limit = parser.value(limitOption).toInt(&number);
            if (!number || limit < 1) {
                return fail(u"--limit takes a whole number from 1 (not %1)"_s.arg(parser.value(limitOption)));
            }
        }
        // When scans() returns nothing, the text it left in problem is reported.
        const std::optional<QList<HistoryScan>> scans = history.scans(limit, &problem);
        if (!scans) {
            io.err(u"quorvex-cli: history: the history cannot be read: %1\n"_s.arg(problem));
            return ExitError;
        }
        if (json) {
            QJsonArray list;
            for (const HistoryScan& scan : *scans) {
                list.append(jsonOf(scan));
            }
            io.out(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)));
        } else {
            for (const HistoryScan& scan : *scans) {
                io.out(lineOf(scan));
            }
        }
        return io.outputFailed() ? ExitError : 0;
    }
    // With arguments, only "show ID" is accepted, and --limit has no meaning there. The message
    // depends on the first word: "history show" and "history show 3 4" get "show takes one scan
    // id", while "history foo" gets "unknown subcommand foo".
    if (arguments.first() != u"show"_s || arguments.size() != 2 || parser.isSet(limitOption)) {
        return fail(arguments.first() == u"show"_s ? u"show takes one scan id"_s
                                                   : u"unknown subcommand %1"_s.arg(arguments.first()));
    }
    bool number = false;
    // Ids are positive 64-bit numbers, so "0", "-2" and "abc" are all rejected before the history
    // is read.
    const qint64 id = arguments.at(1).toLongLong(&number);
    if (!number || id < 1) {
        return fail(u"%1 is not a scan id"_s.arg(arguments.at(1)));
    }
    const std::optional<HistoryScan> scan = history.scan(id, &problem);
    if (!scan) {
        io.err(u"quorvex-cli: history: %1\n"_s.arg(problem));
        return ExitError;
    }
    if (json) {
        QJsonObject shown = jsonOf(*scan);
        QJsonArray detections;
        for (const HistoryDetection& detection : scan->detections) {
            // In JSON the detection's threat goes under the key "name".
            detections.append(QJsonObject{{u"path"_s, detection.path},
                                          {u"name"_s, detection.threat},
                                          {u"state"_s, detection.state},
                                          {u"new"_s, detection.isNew}});
        }
        shown.insert(u"detectionList"_s, detections);
        io.out(QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Indented)));
    } else {
        io.out(lineOf(*scan));
        for (const HistoryDetection& detection : scan->detections) {
            // Each detection line is indented by two spaces under the scan's line; path and threat
            // pass through PathText::forText.
            io.out(u"  %1\t%2\t%3\n"_s.arg(PathText::forText(detection.path), PathText::forText(detection.threat),
                                           detection.state));
        }
    }
    return io.outputFailed() ? ExitError : 0;
}
