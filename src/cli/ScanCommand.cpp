/*
 * Runs `scan quick|full|folder` from the command line. readRequest checks the arguments and
 * options into a ScanRequest. execute then checks the home folder, installs the store and
 * configures a ScanSession from the options, with ArgumentPanel answering the session's folder and
 * item questions with the typed target. runScan drives the session in a local event loop until
 * scanEnded, and Ctrl-C through InterruptWatcher stops it. reportOutcome prints rows or JSON,
 * exports, and optionally confirms and runs the removal in a second loop. The exit status it
 * returns is recorded in the history and, for --scheduled, told to the desktop; neither step
 * changes it.
 */
#include "cli/ScanCommand.h"

#include "base/PathText.h"
#include "terminal/CliIO.h"
#include "terminal/InterruptWatcher.h"
#include "cli/TerminalAccessPrompt.h"
#include "database/DatabaseStore.h"
#include "platform/DesktopNotifier.h"
#include "platform/ScannedTree.h"
#include "scan/EngineOutput.h"
#include "scan/EngineProcess.h"
#include "scan/ScanRecording.h"
#include "scan/ScanSession.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The options are single file-scope objects, so options() registers the same instances that
// readRequest, reportOutcome and execute later test with isSet and value.
const QCommandLineOption rulesOption(u"rules"_s, u"Scan with this plain rule document instead of the store's database."_s,
                                     u"FILE.xml"_s);
const QCommandLineOption noUpdateOption(u"no-update"_s, u"Skip the database check before the scan."_s);
const QCommandLineOption jsonOption(u"json"_s, u"Print one JSON object with the results."_s);
const QCommandLineOption removeOption(u"remove"_s,
                                      u"After the scan, remove every detected item (asks once on a terminal)."_s);
const QCommandLineOption yesOption(u"yes"_s, u"Remove without asking (with --remove)."_s);
const QCommandLineOption permanentlyOption(
    u"permanently"_s, u"Delete for good instead of keeping each item in the quarantine (with --remove)."_s);
const QCommandLineOption noSystemSignaturesOption(
    u"no-system-signatures"_s, u"Engine scans: load only Quorvex's signatures, not the system's ClamAV set."_s);
// readRequest accepts only "service" or "clamscan" here; execute then maps "clamscan" to Clamscan
// and every other accepted value to Service.
const QCommandLineOption engineOption(
    u"engine"_s, u"Engine scans: \"service\" (the engine kept loaded, started for the scan when none runs) or "
                 "\"clamscan\" (a new engine process for the scan); the setting \"engine\" when not given."_s,
    u"KIND"_s);
const QCommandLineOption noCacheOption(
    u"no-cache"_s, u"Read every file again, even one found clean before by the same signatures and unchanged since "
                   "(the setting \"verdictCache\"), and compile the YARA rules again."_s);
const QCommandLineOption scheduledOption(
    u"scheduled"_s, u"Run as the schedule does: ask nothing (access as granted before), and tell the desktop when "
                    "threats were found or the scan failed."_s);
const QCommandLineOption exportOption(u"export"_s, u"Write the detected paths to FILE, one per line."_s, u"FILE"_s);
// readRequest validates the value with EngineProcess::parseSize, and execute dereferences a second
// parse of it, relying on that check having passed.
const QCommandLineOption maxFileSizeOption(
    u"max-filesize"_s, u"Engine scans: read files up to SIZE (bytes, or with K, M or G; the setting \"maxFileSize\", "
                       "1M when not given); larger files are named as not scanned."_s,
    u"SIZE"_s);

// Keeps the order of the list; an empty list gives [].
QJsonArray jsonList(const QStringList& texts)
{
    QJsonArray array;
    for (const QString& text : texts) {
        array.append(text);
    }
    return array;
}

// Each RemovalReport list becomes an array under a key of the same name. message is the line
// removeEverything built, or "Nothing was removed" when the user declined.
QJsonObject removalJson(const RemovalReport& report, const QString& message)
{
    return QJsonObject{{u"removed"_s, jsonList(report.removed)},
                       {u"vanished"_s, jsonList(report.vanished)},
                       {u"undeletable"_s, jsonList(report.undeletable)},
                       {u"notRemoved"_s, jsonList(report.notRemoved)},
                       {u"mountsLeft"_s, jsonList(report.mountsLeft)},
                       {u"changed"_s, jsonList(report.changed)},
                       {u"quarantined"_s, jsonList(report.quarantined)},
                       {u"notQuarantined"_s, jsonList(report.notQuarantined)},
                       {u"refused"_s, report.refused},
                       {u"stopped"_s, report.stopped},
                       {u"message"_s, message}};
}

// What a removal ended with, as the window would say it.
struct RemovalOutcome {
    // Set only when removeAll accepted the request; it stays false when confirmation was refused,
    // so reportOutcome can tell a removal that ran from one that never started.
    bool ran = false;
    QString message;
};

// The panel of the command line: the path given on it.
class ArgumentPanel : public OpenPanel {
public:
    explicit ArgumentPanel(QString path)
        : path(std::move(path))
    {}
    std::optional<QString> chooseFolder(const QStringList&, const QString&) override { return path; }
    std::optional<QString> chooseItem(const QString&) override { return path; }

private:
    QString path;
};

// Prints one indented JSON object on standard output. Every key except error, removal and a row's
// signer is always present, so scripts can rely on them.
void printJson(CliIO& io, const ScanSession& session, const ScanOutcome& outcome, const RemovalOutcome& removal,
               const QString& kind)
{
    QJsonArray rows;
    for (const ResultRow& row : session.results().resultRows()) {
        QJsonObject object{{u"path"_s, row.identifiedFile},
                           {u"name"_s, row.malwareName},
                           {u"new"_s, outcome.isNew(row.identifiedFile, row.malwareName)}};
        // A detected program: who signed it, and whether the signature holds.
        if (const std::optional<SigningIdentity> signer = session.results().signerOfPath(row.identifiedFile)) {
            object.insert(u"signer"_s, QJsonObject{{u"signed"_s, signer->isSigned},
                                                  {u"valid"_s, signer->valid},
                                                  {u"team"_s, signer->team},
                                                  {u"name"_s, signer->describe()}});
        }
        rows.append(object);
    }
    // A scan that could not run shows nothing it may have found.
    const bool ran = outcome.error.isEmpty();
    QJsonObject result{{u"scan"_s, kind},
                       {u"verdict"_s, ScanOutcome::verdictName(outcome.verdict())},
                       {u"records"_s, ran ? jsonList(session.detections().snapshot()) : QJsonArray()},
                       {u"rows"_s, ran ? rows : QJsonArray()},
                       {u"summary"_s, outcome.summary()},
                       {u"undeletable"_s, jsonList(session.results().undeletablePaths())},
                       {u"refused"_s, jsonList(outcome.refused)},
                       {u"invalidRules"_s, jsonList(outcome.invalidRules)},
                       {u"unknownRules"_s, jsonList(outcome.unknownRules)},
                       {u"yaraFiles"_s, jsonList(outcome.userRuleFiles)},
                       {u"fromCache"_s, outcome.fromCache}};
    // Each unscanned kind pairs its JSON key with a pointer to a list member of ScanOutcome, and
    // .* reads that list from this outcome. printProblems walks the same table for its warnings.
    for (const ScanOutcome::Unscanned& unscanned : ScanOutcome::unscannedKinds()) {
        result.insert(unscanned.key, jsonList(outcome.*unscanned.items));
    }
    // failure() may be non-empty even when error is empty, so this key is not tied to the ran flag
    // above.
    if (const QString failure = outcome.failure(); !failure.isEmpty()) {
        result.insert(u"error"_s, failure);
    }
    QJsonArray allowed;
    for (const Detection& detection : outcome.allowed) {
        allowed.append(QJsonObject{{u"path"_s, detection.path()}, {u"name"_s, detection.threatName().trimmed()}});
    }
    result.insert(u"allowed"_s, allowed);
    // The removal is set only when --remove was acted on (see reportOutcome), so its absence means
    // no removal was asked for or possible.
    if (outcome.removal) {
        result.insert(u"removal"_s, removalJson(*outcome.removal, removal.message));
    }
    io.out(QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Indented)));
}

// Standard output gets the rows, one per line as path, tab, name, followed by the summary line.
// The cache note goes to standard error, so scripts reading the rows never see it.
void printRows(CliIO& io, const ScanSession& session, const ScanOutcome& outcome)
{
    // One line per row, whatever a name holds: a newline or a tab in it is escaped.
    for (const ResultRow& row : session.results().resultRows()) {
        io.out(PathText::forText(row.identifiedFile) + u'\t' + PathText::forText(row.malwareName) + u'\n');
    }
    io.out(outcome.summary() + u'\n');
    if (outcome.fromCache > 0) {
        io.err(u"quorvex-cli: %1 unchanged files were not read again: the same signatures found them clean before "
               "(--no-cache reads them)\n"_s.arg(outcome.fromCache));
    }
}

// What could not be done, one line each on standard error.
void printProblems(CliIO& io, const ScanOutcome& outcome, const QString& program)
{
    // Every problem goes to standard error, which leaves standard output to the rows or the JSON
    // object. program is placed into the grant hint so the suggested command matches how the tool
    // was started.
    if (!outcome.engineError.isEmpty()) {
        io.err(u"quorvex-cli: "_s + outcome.engineError + u'\n');
    }
    if (!outcome.rulePassError.isEmpty()) {
        io.err(u"quorvex-cli: the rules did not run: "_s + outcome.rulePassError + u'\n');
    }
    for (const QString& folder : outcome.refused) {
        io.err(u"quorvex-cli: warning: no access to %1; nothing there was scanned. Grant it with "
               "'%2 grant home|applications|whole' or pass --allow-access.\n"_s.arg(PathText::forText(folder),
                                                                                   program));
    }
    for (const ScanOutcome::Unscanned& kind : ScanOutcome::unscannedKinds()) {
        for (const QString& item : outcome.*kind.items) {
            io.err(u"quorvex-cli: warning: "_s + kind.warning.arg(PathText::forText(item)) + u'\n');
        }
    }
    for (const QString& rule : outcome.invalidRules) {
        io.err(u"quorvex-cli: warning: a YARA rule could not be used: %1\n"_s.arg(PathText::forText(rule)));
    }
    for (const QString& rule : outcome.unknownRules) {
        io.err(u"quorvex-cli: warning: a rule of a type this version does not know was not used: %1\n"_s.arg(
            PathText::forText(rule)));
    }
    for (const QString& folder : outcome.skipped) {
        io.err(u"quorvex-cli: warning: a rule names %1, a base folder of the system, which is never a "
               "detection; skipped\n"_s.arg(PathText::forText(folder)));
    }
}

// Removed also lists what went into the quarantine. Each quarantined path cancels one matching
// entry, so the two labels never repeat a path. Example: removed [a, b] and quarantined [a] print
// "Quarantined: a" then "Removed: b".
void printRemoval(CliIO& io, const RemovalReport& report, const QString& message)
{
    // One labelled line per path; an empty list prints nothing, so only the outcomes that happened
    // appear.
    const auto lines = [&io](const QString& label, const QStringList& paths) {
        for (const QString& path : paths) {
            io.out(label + PathText::forText(path) + u'\n');
        }
    };
    QStringList deleted = report.removed;
    for (const QString& kept : report.quarantined) {
        deleted.removeOne(kept);
    }
    lines(u"Quarantined: "_s, report.quarantined);
    lines(u"Removed: "_s, deleted);
    lines(u"Already gone: "_s, report.vanished);
    lines(u"Could not be removed: "_s, report.undeletable);
    lines(u"Not removed: "_s, report.notRemoved);
    lines(u"Not removed (it could not be put into the quarantine): "_s, report.notQuarantined);
    lines(u"Left as it is (another file system is mounted there): "_s, report.mountsLeft);
    lines(u"Left as it is (changed since the scan): "_s, report.changed);
    io.out(message + u'\n');
}

// Asks once before anything is removed; without a terminal to ask on, only --yes removes.
bool confirmRemoval(CliIO& io, const ScanSession& session, bool yes)
{
    // The list is shown on standard error even with --yes, so a log of an unattended run still
    // names what was taken. Its wording follows setPermanentRemoval, which reportOutcome calls
    // first.
    const QStringList& paths = session.results().pathsToRemove();
    io.err((session.results().removesPermanently() ? u"quorvex-cli: %1 detected item(s) will be deleted for good:\n"_s
                                          : u"quorvex-cli: %1 detected item(s) will be moved into the quarantine:\n"_s)
               .arg(paths.size()));
    for (const QString& path : paths) {
        io.err(u"  "_s + PathText::forText(path) + u'\n');
    }
    if (yes) {
        return true;
    }
    // Both standard input and standard error must be terminals, because the question is written to
    // one and answered on the other.
    if (!io.stdinIsTerminal() || !io.stderrIsTerminal()) {
        io.err(u"quorvex-cli: nothing was removed: there is no terminal to confirm on; pass --yes to remove "
               "without a question\n"_s);
        return false;
    }
    io.err(u"Type y and press Enter to remove them, anything else to keep them: "_s);
    const std::optional<QString> answer = io.readLine();
    // The whole answer is compared, ignoring case, so only "y" or "yes" removes; anything else
    // keeps the items.
    if (answer && (answer->compare(u"y"_s, Qt::CaseInsensitive) == 0 ||
                   answer->compare(u"yes"_s, Qt::CaseInsensitive) == 0)) {
        return true;
    }
    // No answer (end of input) leaves the cursor after the question, so a newline is added first
    // to start the message on its own line.
    io.err(u"%1quorvex-cli: nothing was removed\n"_s.arg(answer ? QString() : u"\n"_s));
    return false;
}

// Runs remove-all to its end; Ctrl-C stops it between two items. The message it ended with.
RemovalOutcome removeEverything(CliIO& io, ScanSession& session, InterruptWatcher& interrupts)
{
    RemovalOutcome outcome;
    QEventLoop loop;
    QObject::connect(&session.results(), &DetectionTable::removalProgress, &loop,
                     [&io](qint64 done, qint64 total, qint64 items, const QString& path) {
                         // done counts the items already handled, so one is added to number the
                         // item in hand: done 0 of total 5 shows "Removing 1 of 5".
                         io.progress(u"Removing %1 of %2 (%3 removed): %4"_s.arg(done + 1).arg(total).arg(items).arg(
                             PathText::forText(path)));
                     });
    // This handler is connected before the queued quit, so outcome.message is set before loop.exec
    // returns. With undeletable items the count comes from the table's current undeletable list
    // rather than from the report.
    QObject::connect(&session, &ScanSession::removalFinished, &loop, [&outcome, &session](const RemovalReport& report) {
        if (report.undeletable.isEmpty()) {
            const auto [title, text] = ScanOutcome::removalMessage(report);
            outcome.message = title + u": "_s + text;
        } else {
            const auto count = session.results().undeletablePaths().size();
            outcome.message = u"Some malware could not be deleted: %1 item(s) are still there"_s.arg(count);
        }
    });
    // Queued, so even a removalFinished emitted inside removeAll, before exec starts, is delivered
    // once the loop runs and still ends it. All connections use the loop as context, so they drop
    // when it goes out of scope.
    QObject::connect(&session, &ScanSession::removalFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &loop, [&session] { session.results().stopRemoval(); });
    outcome.ran = session.results().removeAll();
    // When removeAll refuses, no removalFinished is expected, so waiting would never end.
    if (outcome.ran) {
        loop.exec();
    }
    io.clearProgress();
    return outcome;
}

// The scan asked for on the command line.
struct ScanRequest {
    // Empty for a quick scan, which takes no target.
    QString kind;
    // The engine's target as typed, made absolute: a path on this machine.
    QString target;
};

// The scan and its target from the arguments; the problem when they do not make one.
QString readRequest(const QStringList& arguments, const QCommandLineParser& parser, ScanRequest& request)
{
    if (arguments.isEmpty()) {
        return u"which scan? (quick, full or folder)"_s;
    }
    request.kind = arguments.first();
    if (request.kind != u"quick"_s && request.kind != u"full"_s && request.kind != u"folder"_s) {
        return u"unknown scan '%1' (quick, full or folder)"_s.arg(request.kind);
    }
    const qsizetype expected = request.kind == u"quick"_s ? 1 : 2;
    if (arguments.size() < expected) {
        return request.kind == u"full"_s ? u"which folder? (scan full DIR)"_s : u"what? (scan folder PATH)"_s;
    }
    if (arguments.size() > expected) {
        return u"unexpected '%1'"_s.arg(arguments.at(expected));
    }
    if (request.kind == u"folder"_s && parser.isSet(rulesOption)) {
        return u"--rules goes with the quick and full scans"_s;
    }
    if (expected == 2) {
        // Relative paths are taken from the current directory and cleaned: "../b" typed in /home/u
        // becomes "/home/u/../b", then "/home/b".
        request.target = QDir::cleanPath(QDir::current().absoluteFilePath(arguments.at(1)));
        struct stat status {};
        // lstat looks at a symbolic link itself, so a link whose destination is gone still counts
        // as existing and is handed to the scan.
        if (::lstat(PathText::toNative(request.target).constData(), &status) != 0) {
            return u"%1 does not exist"_s.arg(PathText::forText(request.target));
        }
    }
    if (parser.isSet(yesOption) && !parser.isSet(removeOption)) {
        return u"--yes goes with --remove"_s;
    }
    if (parser.isSet(permanentlyOption) && !parser.isSet(removeOption)) {
        return u"--permanently goes with --remove"_s;
    }
    if (parser.isSet(engineOption)) {
        if (request.kind == u"quick"_s) {
            return u"--engine goes with the full and folder scans"_s;
        }
        if (parser.value(engineOption) != u"service"_s && parser.value(engineOption) != u"clamscan"_s) {
            return u"--engine is \"service\" or \"clamscan\" (not '%1')"_s.arg(parser.value(engineOption));
        }
    }
    if (parser.isSet(maxFileSizeOption)) {
        if (request.kind == u"quick"_s) {
            return u"--max-filesize goes with the full and folder scans"_s;
        }
        if (!EngineProcess::parseSize(parser.value(maxFileSizeOption))) {
            return u"--max-filesize is a size from 1K to 4000M, such as 5M (not '%1')"_s.arg(
                parser.value(maxFileSizeOption));
        }
    }
    if (parser.isSet(exportOption) && parser.value(exportOption).isEmpty()) {
        return u"--export needs a file name"_s;
    }
    return {};
}

// What the scan is doing, in the terminal's words.
QString progressLine(const ScanProgress& progress)
{
    switch (progress.phase) {
    case ScanProgress::Phase::Ready:
        return u"Starting"_s;
    case ScanProgress::Phase::RulesRunning:
        return u"Running the rules"_s;
    case ScanProgress::Phase::MappingDisc:
        return u"Counting files"_s;
    case ScanProgress::Phase::EngineLoading:
        return u"Loading the engine"_s;
    case ScanProgress::Phase::Scanning:
        return u"Scanning "_s + PathText::forText(progress.scannedPath);
    }
    // Reached only for a value outside the listed phases; it gives an empty phase text.
    return QString();
}

// Runs the scan to its end, with progress on a terminal; Ctrl-C stops it.
void runScan(CliIO& io, ScanSession& session, const QString& kind, InterruptWatcher& interrupts)
{
    QEventLoop loop;
    QObject::connect(&session, &ScanSession::progressChanged, &session, [&] {
        const ScanProgress& progress = session.progress();
        // Progress is drawn only while buttonsEnabled is false, the state the session reports
        // during a scan.
        if (!progress.buttonsEnabled) {
            // percent is shown with two decimals: 12.345 prints as "12.35%".
            io.progress(u"%1  %2%  detections: %3"_s.arg(progressLine(progress), QString::asprintf("%.2f", progress.percent))
                            .arg(progress.detectionCount));
        }
    });
    QObject::connect(&session, &ScanSession::scanEnded, &loop, &QEventLoop::quit);
    // The stop connection is kept so it can be dropped after the scan. A later Ctrl-C during
    // removal then reaches only removeEverything's stopRemoval, not stopScan.
    const QMetaObject::Connection stop =
        QObject::connect(&interrupts, &InterruptWatcher::interrupted, &session, [&session] { session.stopScan(); });
    if (kind == u"quick"_s) {
        session.startQuickScan();
    } else if (kind == u"full"_s) {
        session.startFullScan();
    } else {
        session.startFolderScan();
    }
    // A scan that failed to start, or ended at once, has already passed scanEnded; waiting only
    // while the session reports scanning keeps the loop from waiting for it again.
    if (session.isScanning()) {
        loop.exec();
    }
    QObject::disconnect(stop);
    io.clearProgress();
}

} // namespace

// Gives the one rule for a scan's exit status; reportOutcome ends with it.
int ScanCommand::exitStatusOf(const ScanOutcome& outcome)
{
    return outcome.exitStatus();
}
QStringList ScanCommand::usage() const
{
    // The folder form lists no --rules (readRequest rejects it) and no --scheduled.
    return {u"scan quick [--rules FILE.xml] [--no-update] [--no-cache] [--json] [--remove [--permanently]] [--yes] "
            "[--export FILE] [--scheduled]"_s,
            u"scan full DIR [--rules FILE.xml] [--no-update] [--no-system-signatures] [--engine service|clamscan] "
            "[--max-filesize SIZE] [--no-cache] [--json] [--remove [--permanently]] [--yes] [--export FILE] [--scheduled]"_s,
            u"scan folder PATH [--no-system-signatures] [--engine service|clamscan] [--max-filesize SIZE] [--no-cache] "
            "[--json] [--remove [--permanently]] [--yes] [--export FILE]"_s};
}

QList<QCommandLineOption> ScanCommand::options() const
{
    return {rulesOption,  noUpdateOption, noSystemSignaturesOption, engineOption,  maxFileSizeOption, jsonOption,
            removeOption, yesOption,      permanentlyOption,        exportOption,  scheduledOption,   noCacheOption};
}

namespace {

// Prints what the scan found and could not do, removes and exports what was asked for, and
// returns the exit status.
int reportOutcome(const CliEnvironment& environment, ScanSession& session, const QCommandLineParser& parser,
                  InterruptWatcher& interrupts, const QString& kind, ScanOutcome& outcome)
{
    CliIO& io = environment.io;
    // outcome is an out-parameter, filled here and extended with the removal below, so execute
    // records in the history exactly what was reported.
    outcome = session.outcome();
    const bool json = parser.isSet(jsonOption);
    // A scan that could not run prints no problems, rows or export and removes nothing, whatever
    // was asked.
    if (!outcome.error.isEmpty()) {
        // Scripts get the object with the reason as well.
        io.err(u"quorvex-cli: "_s + outcome.error + u'\n');
        if (json) {
            printJson(io, session, outcome, RemovalOutcome(), kind);
        }
        return outcome.exitStatus();
    }
    // A scan stopped by Ctrl-C does not list what it could not do, since its lists are partial.
    if (!outcome.stopped) {
        printProblems(io, outcome, environment.program());
    }
    if (!json) {
        printRows(io, session, outcome);
    }

    // The list goes out before anything is removed; a list that cannot be written is an error,
    // but the removal asked for still happens.
    bool exportFailed = false;
    if (parser.isSet(exportOption)) {
        const Result exported = session.results().exportPaths(parser.value(exportOption));
        if (!exported) {
            io.err(u"quorvex-cli: scan: the list could not be exported to %1: %2\n"_s.arg(parser.value(exportOption),
                                                                                           exported.reason()));
            exportFailed = true;
        }
    }
    // A scan stopped by Ctrl-C removes nothing: the user interrupted it.
    RemovalOutcome removal;
    if (parser.isSet(removeOption) && !outcome.stopped && !outcome.detections.isEmpty()) {
        // Set before confirmRemoval, whose wording and the removal itself depend on it.
        session.results().setPermanentRemoval(parser.isSet(permanentlyOption));
        if (confirmRemoval(io, session, parser.isSet(yesOption))) {
            removal = removeEverything(io, session, interrupts);
        } else {
            removal.message = u"Nothing was removed"_s;
        }
        if (removal.ran) {
            outcome.removal = session.results().lastRemoval();
            // Each line the quarantine cleaning reported goes to standard error.
            for (const QString& cleaned : std::as_const(outcome.removal->quarantineCleaned)) {
                io.err(u"quorvex-cli: "_s + cleaned + u'\n');
            }
        } else {
            // A declined or refused removal still gets a report that puts every path it would have
            // taken under notRemoved, so the JSON and the history show that nothing went.
            outcome.removal = RemovalReport();
            outcome.removal->notRemoved = session.results().pathsToRemove();
        }
        // In text mode a declined removal prints nothing more here; confirmRemoval has already
        // said nothing was removed.
        if (!json && removal.ran) {
            printRemoval(io, *outcome.removal, removal.message);
        }
    }
    if (json) {
        printJson(io, session, outcome, removal, kind);
    }
    // Checked after every write to standard output. A failed output outranks a failed export, and
    // both outrank the scan's own status.
    if (io.outputFailed()) {
        io.err(u"quorvex-cli: the results could not be written to standard output\n"_s);
        return ExitError;
    }
    if (exportFailed) {
        return ExitError;
    }
    return ScanCommand::exitStatusOf(outcome);
}

// A scheduled scan that found threats or failed is said on the desktop: no one watches its
// output. Nothing is said of a clean scan.
void notifyScheduledEnd(CliIO& io, const ScanOutcome& outcome, int status)
{
    // Only ExitClean stays silent; any other status, including one caused by output or export
    // failure, is posted.
    if (status == ExitClean) {
        return;
    }
    const QString kind = ScanRecording::kindName(outcome.kind);
    const ScanOutcome::Verdict verdict = outcome.verdict();
    // Verdicts other than threats and incomplete all read as a scan that did not complete.
    const QString title = verdict == ScanOutcome::Verdict::Threats      ? u"Quorvex: threats found"_s
                          : verdict == ScanOutcome::Verdict::Incomplete ? u"Quorvex: the scheduled scan was incomplete"_s
                                                                        : u"Quorvex: the scheduled scan did not complete"_s;
    const QString what = outcome.error.isEmpty() ? outcome.summary() : outcome.error;
    // A notification that cannot be posted is reported on standard error and leaves the status
    // unchanged.
    if (!DesktopNotifier().post(title, u"Scheduled %1 scan"_s.arg(kind), what, 10000)) {
        io.err(u"quorvex-cli: the desktop could not be told of the scheduled scan's result (no notification "
               "service answered)\n"_s);
    }
}

} // namespace

int ScanCommand::execute(const QStringList& arguments, const QCommandLineParser& parser,
                         CliEnvironment& environment)
{
    CliIO& io = environment.io;
    // Problems with the request go through usageFailure, unlike the home-folder check below, which
    // prints its own message and returns ExitError.
    const auto fail = [&](const QString& problem) { return usageFailure(io, problem); };
    ScanRequest request;
    if (const QString problem = readRequest(arguments, parser, request); !problem.isEmpty()) {
        return fail(problem);
    }

    // A home that is not there under the root would be scanned as empty and called clean.
    const QString home = environment.locations.realHomeOnDisk();
    // Folder scans are not affected, since they scan only their given target.
    if (request.kind != u"folder"_s &&
        (home.isEmpty() || !ScannedTree(environment.locations.root()).status(home).isDirectory)) {
        const QString problem = u"the home folder %1 does not exist under the root %2 (see --home and --root)"_s.arg(
            environment.locations.realHome(), environment.locations.root());
        io.err(u"quorvex-cli: scan: "_s + problem + u'\n');
        if (parser.isSet(jsonOption)) {
            // A scan that could not start is a failed one for scripts too.
            io.out(QString::fromUtf8(QJsonDocument(QJsonObject{{u"scan"_s, request.kind},
                                                               {u"verdict"_s, u"failed"_s},
                                                               {u"error"_s, problem},
                                                               {u"summary"_s, u"The scan could not start."_s}})
                                         .toJson(QJsonDocument::Indented)));
        }
        return ExitError;
    }

    // The store is complete before anything reads it; what could not be installed is said.
    installStore(environment);

    // Yes from --allow-access holds for this run; a yes typed at the question is kept. A scheduled
    // scan asks nothing: no one is there to answer.
    const bool allowAccess = environment.allowAccess;
    const bool scheduled = parser.isSet(scheduledOption);
    ScanContext context =
        environment.scanContext(std::make_shared<TerminalAccessPrompt>(io, allowAccess, !allowAccess, !scheduled));
    // Nothing kept is taken or kept: every file is read, the YARA rules compiled.
    if (parser.isSet(noCacheOption)) {
        // An empty cache folder is how the process settings ask for no verdict cache and no
        // compiled-rule cache.
        context.process.cacheFolder.clear();
    }
    ScanSession session(context);
    // When --rules is absent, QCommandLineParser::value gives an empty string.
    session.setRulesDocument(parser.value(rulesOption));
    session.setPreScanCheckEnabled(!parser.isSet(noUpdateOption));
    session.engine().setSystemSignatures(!parser.isSet(noSystemSignaturesOption));
    if (parser.isSet(engineOption)) {
        session.engine().setEngineKind(parser.value(engineOption) == u"clamscan"_s ? Settings::Engine::Clamscan
                                                                          : Settings::Engine::Service);
    }
    if (parser.isSet(maxFileSizeOption)) {
        // Safe to dereference only because readRequest already rejected a size that does not
        // parse.
        session.engine().setSizeLimit(*EngineProcess::parseSize(parser.value(maxFileSizeOption)));
    }
    QObject::connect(&session.engine(), &EngineScan::notice, &session,
                     [&io](const QString& text) { io.err(u"quorvex-cli: "_s + text + u'\n'); });
    session.setOpenPanel(std::make_shared<ArgumentPanel>(request.target));
    // Checked after the session exists because the allowed folders come from fullScanChoices; a
    // mismatch is a usage failure listing them.
    if (request.kind == u"full"_s && !session.fullScanChoices().contains(request.target)) {
        return fail(u"a full scan covers one of: %1 (not %2)"_s.arg(session.fullScanChoices().join(u", "_s),
                                                                    request.target));
    }

    InterruptWatcher interrupts;
    // Taken before the scan starts, so the recorded duration also covers any database check made
    // before scanning.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    runScan(io, session, request.kind, interrupts);
    const QString dataFolder = environment.process.applicationDataFolder;
    ScanOutcome outcome;
    // Removal and export have already happened here, so the history records the final status.
    const int status = reportOutcome(environment, session, parser, interrupts, request.kind, outcome);
    // Kept in the history; a history that cannot be written never changes the scan's result.
    HistoryScan recorded =
        ScanRecording::historyOf(outcome, environment.locations, started, QDateTime::currentDateTimeUtc(), status);
    recorded.scheduled = scheduled;
    const QString unrecorded = ScanRecording::record(dataFolder, recorded);
    if (!unrecorded.isEmpty()) {
        io.err(u"quorvex-cli: the scan was not recorded in the history: %1\n"_s.arg(unrecorded));
    }
    // The notification follows the history, so a scan is recorded even if posting blocks or fails.
    if (scheduled) {
        notifyScheduledEnd(io, outcome, status);
    }
    return status;
}

