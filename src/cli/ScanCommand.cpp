#include "cli/ScanCommand.h"

#include "base/PathText.h"
#include "cli/CliIO.h"
#include "cli/InterruptWatcher.h"
#include "cli/TerminalAccessPrompt.h"
#include "database/DatabaseStore.h"
#include "base/ScannedTree.h"
#include "scan/ScnAlgos.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QCommandLineOption rulesOption(u"rules"_s, u"Scan with this plain rule document instead of the store's database."_s,
                                     u"FILE.xml"_s);
const QCommandLineOption noUpdateOption(u"no-update"_s, u"Skip the database check before the scan."_s);
const QCommandLineOption jsonOption(u"json"_s, u"Print one JSON object with the results."_s);

QString summaryOf(const ScnAlgos& session)
{
    if (session.outcome().stopped) {
        return u"Scan stopped"_s;
    }
    return session.gasitiVirusi().count() > 0 ? session.display().detectBuyScr : session.display().mesajClean;
}

QJsonArray jsonList(const QStringList& texts)
{
    QJsonArray array;
    for (const QString& text : texts) {
        array.append(text);
    }
    return array;
}

void printJson(CliIO& io, const ScnAlgos& session)
{
    QJsonArray rows;
    for (const TableInformation& row : session.sursaTabel()) {
        rows.append(QJsonObject{{u"path"_s, row.identifiedFile}, {u"name"_s, row.malwareName}});
    }
    const ScanOutcome& outcome = session.outcome();
    const QJsonObject result{{u"scan"_s, u"quick"_s},
                             {u"records"_s, jsonList(session.gasitiVirusi().snapshot())},
                             {u"rows"_s, rows},
                             {u"summary"_s, summaryOf(session)},
                             {u"undeletable"_s, jsonList(session.nuSters())},
                             {u"refused"_s, jsonList(outcome.refused)},
                             {u"unreadable"_s, jsonList(outcome.unreadable)},
                             {u"timedOut"_s, jsonList(outcome.timedOut)}};
    io.out(QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Indented)));
}

void printRows(CliIO& io, const ScnAlgos& session)
{
    // One line per row, whatever a name holds: a newline or a tab in it is escaped.
    for (const TableInformation& row : session.sursaTabel()) {
        io.out(PathText::forText(row.identifiedFile) + u'\t' + PathText::forText(row.malwareName) + u'\n');
    }
    io.out(summaryOf(session) + u'\n');
}

// What could not be done, one line each on standard error.
void printProblems(CliIO& io, const ScanOutcome& outcome)
{
    for (const QString& folder : outcome.refused) {
        io.err(u"quorvex-cli: warning: no access to %1; nothing there was scanned. Grant it with "
               "'quorvex-cli grant home|applications|whole' or pass --allow-access.\n"_s.arg(PathText::forText(folder)));
    }
    for (const QString& path : outcome.unreadable) {
        io.err(u"quorvex-cli: warning: could not read %1\n"_s.arg(PathText::forText(path)));
    }
    for (const QString& rule : outcome.timedOut) {
        io.err(u"quorvex-cli: warning: a rule ran out of time and may have missed a match: %1\n"_s.arg(
            PathText::forText(rule)));
    }
    for (const QString& folder : outcome.skipped) {
        io.err(u"quorvex-cli: warning: a rule names %1, a base folder of the system, which is never a "
               "detection; skipped\n"_s.arg(PathText::forText(folder)));
    }
}

} // namespace

QStringList ScanCommand::usage() const
{
    return {u"scan quick [--rules FILE.xml] [--no-update] [--json]"_s};
}

QList<QCommandLineOption> ScanCommand::options() const
{
    return {rulesOption, noUpdateOption, jsonOption};
}

int ScanCommand::execute(const QStringList& arguments, const QCommandLineParser& parser,
                         CliEnvironment& environment)
{
    CliIO& io = environment.io;
    const auto fail = [&](const QString& problem) {
        io.err(u"quorvex-cli: scan: %1\nusage: quorvex-cli [global options] %2\n"_s.arg(problem, usage().first()));
        return ExitError;
    };
    if (arguments.isEmpty()) {
        return fail(u"which scan? (quick)"_s);
    }
    if (arguments.first() != u"quick"_s) {
        return fail(u"unknown scan '%1' (quick)"_s.arg(arguments.first()));
    }
    if (arguments.size() > 1) {
        return fail(u"unexpected '%1'"_s.arg(arguments.at(1)));
    }

    // A home that is not there under the root would be scanned as empty and called clean.
    const QString home = environment.locations.realHomeOnDisk();
    if (home.isEmpty() || !ScannedTree(environment.locations.root()).status(home).isDirectory) {
        io.err(u"quorvex-cli: scan: the home folder %1 does not exist under the root %2 (see --home and --root)\n"_s.arg(
            environment.locations.realHome(), environment.locations.root()));
        return ExitError;
    }

    // The store is complete before anything reads it; what could not be installed is said.
    for (const QString& problem : DatabaseStore::installAtStartup()) {
        io.err(u"quorvex-cli: warning: the database store is incomplete: %1\n"_s.arg(problem));
    }

    // Yes from --allow-access holds for this run; a yes typed at the question is kept.
    const bool allowAccess = environment.allowAccess;
    ScnAlgos session(ScanContext{environment.locations, environment.defaults,
                                 std::make_shared<TerminalAccessPrompt>(io, allowAccess, !allowAccess)});
    session.setRulesDocument(parser.value(rulesOption));
    session.setPreScanCheckEnabled(!parser.isSet(noUpdateOption));

    QEventLoop loop;
    QObject::connect(&session, &ScnAlgos::displayChanged, &session, [&] {
        const ScanDisplay& display = session.display();
        if (!display.buttonsEnabled) {
            io.progress(u"%1  %2  detections: %3"_s.arg(display.mesajScanare, display.progressPercent,
                                                         display.detectati));
        }
    });
    QObject::connect(&session, &ScnAlgos::scanEnded, &loop, &QEventLoop::quit);
    // Ctrl-C stops the scan; what it found so far is printed.
    InterruptWatcher interrupts;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &session, [&session] { session.stopScan(); });

    session.scanareRapida();
    if (session.isScanning()) {
        loop.exec();
    }
    io.clearProgress();

    const ScanOutcome& outcome = session.outcome();
    if (!outcome.error.isEmpty()) {
        io.err(u"quorvex-cli: "_s + outcome.error + u'\n');
        return ExitError;
    }
    if (!outcome.stopped) {
        printProblems(io, outcome);
    }
    if (parser.isSet(jsonOption)) {
        printJson(io, session);
    } else {
        printRows(io, session);
    }
    if (io.outputFailed()) {
        io.err(u"quorvex-cli: the results could not be written to standard output\n"_s);
        return ExitError;
    }
    if (outcome.stopped) {
        return ExitStopped;
    }
    if (outcome.nothingScanned) {
        return ExitNothingScanned;
    }
    return session.gasitiVirusi().count() > 0 ? ExitDetections : ExitClean;
}
