/*
 * Implements `persistence`. It reads the scanned system's auto-start items from
 * PersistenceInventory, then runs a quick scan only to learn which paths the rules detect, and
 * flags each item those paths name. With --unsigned-only it keeps just the items whose program
 * lacks a valid non-ad-hoc signature, then prints tab-separated lines or a JSON array. The quick
 * scan runs in a local event loop that ends on scanEnded, and Ctrl-C stops it through an
 * InterruptWatcher. The exit status is ExitStopped on Ctrl-C, ExitError when output fails,
 * ExitDetections when a listed item is flagged, and ExitClean otherwise.
 */
#include "cli/PersistenceCommand.h"

#include "base/PathText.h"
#include "terminal/CliIO.h"
#include "persistence/PersistenceInventory.h"
#include "terminal/InterruptWatcher.h"
#include "cli/TerminalAccessPrompt.h"
#include "base/ExitStatus.h"
#include "scan/ScanSession.h"

#include <QEventLoop>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QCommandLineOption jsonOption(u"json"_s, u"Print the items as a JSON array."_s);
const QCommandLineOption rulesOption(u"rules"_s, u"Flag with this plain rule document instead of the store's database."_s,
                                     u"FILE.xml"_s);
const QCommandLineOption unsignedOption(
    u"unsigned-only"_s, u"Only items whose program no one vouches for: not signed, ad-hoc, or a broken signature."_s);

// What the item's line says of it.
QString stateOf(const PersistentItem& item)
{
    // Checked in order and the first match wins: a flagged item reads "flagged" even when its
    // signature is fine, and a read problem hides the signature state.
    if (item.flagged) {
        return u"flagged"_s;
    }
    if (!item.problem.isEmpty()) {
        return u"unreadable ("_s + item.problem + u')';
    }
    if (item.program.isEmpty()) {
        return u"no program"_s;
    }
    if (!item.signature.isSigned) {
        return u"unsigned"_s;
    }
    if (!item.signature.valid) {
        return u"broken"_s;
    }
    return item.signature.adhoc ? u"ad-hoc"_s : u"signed"_s;
}

QJsonObject jsonOf(const PersistentItem& item)
{
    QJsonObject object{{u"kind"_s, item.kind},
                       {u"file"_s, item.file},
                       {u"label"_s, item.label},
                       {u"program"_s, item.program},
                       {u"runAtLoad"_s, item.runAtLoad},
                       {u"keepAlive"_s, item.keepAlive},
                       {u"startInterval"_s, item.startInterval},
                       {u"watchPaths"_s, QJsonArray::fromStringList(item.watchPaths)},
                       {u"signed"_s, item.signature.isSigned},
                       {u"valid"_s, item.signature.valid},
                       {u"adhoc"_s, item.signature.adhoc},
                       {u"team"_s, item.signature.team},
                       {u"signer"_s, item.signature.signer()},
                       {u"platform"_s, item.signature.platform},
                       {u"flagged"_s, item.flagged}};
    if (!item.note.isEmpty()) {
        object.insert(u"note"_s, item.note);
    }
    if (!item.problem.isEmpty()) {
        object.insert(u"problem"_s, item.problem);
    }
    return object;
}

// The paths the rules of a quick scan name, as the scanned system names them; nothing (and why
// on standard error) when the rules could not run, and `stopped` set when Ctrl-C ended them.
std::optional<QStringList> detectedPaths(CliIO& io, CliEnvironment& environment, const QString& rules, bool* stopped)
{
    ScanSession session(environment.scanContext(
        std::make_shared<TerminalAccessPrompt>(io, environment.allowAccess, !environment.allowAccess)));
    session.setRulesDocument(rules);
    session.setPreScanCheckEnabled(false);
    QEventLoop loop;
    // Connected before startQuickScan so that a scanEnded during the run is what ends loop.exec.
    QObject::connect(&session, &ScanSession::scanEnded, &loop, &QEventLoop::quit);
    InterruptWatcher interrupts;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &session, [&session] { session.stopScan(); });
    // When startQuickScan returns false the loop is never entered, and the outcome is read at
    // once.
    if (session.startQuickScan()) {
        loop.exec();
    }
    const ScanOutcome& outcome = session.outcome();
    *stopped = outcome.stopped;
    // After an error, a stop, or a rule pass that did not run, no detection is used: nullopt is
    // returned, so every item stays unflagged.
    if (!outcome.error.isEmpty() || outcome.stopped || !outcome.rulePassRan) {
        io.err(u"quorvex-cli: persistence: the rules did not run, no item is flagged: %1\n"_s.arg(
            outcome.stopped ? u"stopped"_s : outcome.error));
        return std::nullopt;
    }
    // Refused folders are only warned about; the detections from everywhere else are still
    // returned.
    for (const QString& refused : outcome.refused) {
        io.err(u"quorvex-cli: persistence: %1 was not read (no access; see --allow-access): the rules did not check "
               "the items there\n"_s.arg(PathText::forText(refused)));
    }
    QStringList paths;
    for (const Detection& detection : outcome.detections) {
        // Each detection path is turned into the scanned system's naming, the form flagIfNamed
        // compares item paths against.
        paths.append(session.results().shownPath(detection.path()));
    }
    return paths;
}

} // namespace

QStringList PersistenceCommand::usage() const
{
    return {u"persistence [--json] [--unsigned-only] [--rules FILE.xml]"_s};
}

QList<QCommandLineOption> PersistenceCommand::options() const
{
    return {jsonOption, unsignedOption, rulesOption};
}

int PersistenceCommand::execute(const QStringList& arguments, const QCommandLineParser& parser,
                                CliEnvironment& environment)
{
    CliIO& io = environment.io;
    if (!arguments.isEmpty()) {
        return usageFailure(io, u"unexpected '%1'"_s.arg(arguments.first()));
    }
    installStore(environment);
    QList<PersistentItem> items = PersistenceInventory(environment.locations).items();
    // An item is flagged when a rule of the database names it or its program.
    bool stopped = false;
    const std::optional<QStringList> detected = detectedPaths(io, environment, parser.value(rulesOption), &stopped);
    // Checked before anything is printed, so an interrupted run prints no items at all.
    if (stopped) {
        // Ctrl-C: the user asked to end here, not for a list with nothing flagged.
        return ExitStopped;
    }
    for (PersistentItem& item : items) {
        // When the rules did not run, an empty list is passed: nothing is flagged, but every item
        // is still listed.
        item.flagIfNamed(detected.value_or(QStringList()));
    }
    if (parser.isSet(unsignedOption)) {
        items.removeIf([](const PersistentItem& item) {
            // Drops items with no program, and those whose signature is valid and not ad-hoc.
            return item.program.isEmpty() || (item.signature.valid && !item.signature.adhoc);
        });
    }
    bool flagged = false;
    QJsonArray array;
    for (const PersistentItem& item : std::as_const(items)) {
        // flagged is taken over the filtered list, so --unsigned-only can leave out a flagged,
        // properly signed item and make the exit clean.
        flagged = flagged || item.flagged;
        if (parser.isSet(jsonOption)) {
            array.append(jsonOf(item));
        } else {
            // One line each, whatever the names hold.
            const auto field = [](const QString& text) {
                // Tabs and newlines in a field become spaces, so each item stays one line of four
                // columns.
                return PathText::forText(text).replace(u'\t', u' ').replace(u'\n', u' ');
            };
            // The label is shown, or the file when the label is empty.
            io.out(field(item.label.isEmpty() ? item.file : item.label) + u'\t' + field(item.program) + u'\t' +
                   field(item.signerText()) + u'\t' + field(stateOf(item)) + u'\n');
        }
    }
    if (parser.isSet(jsonOption)) {
        // The JSON is written once, as one array after the loop; with no items it is an empty
        // array.
        io.out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
    }
    if (io.outputFailed()) {
        io.err(u"quorvex-cli: the items could not be written to standard output\n"_s);
        return ExitError;
    }
    return flagged ? ExitDetections : ExitClean;
}
