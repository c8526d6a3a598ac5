/*
 * Implements `quarantine list|restore|delete|purge` over a QuarantineStore in the application data
 * folder, with limits taken from the defaults. execute checks the action and argument count and
 * parses the id. It then reconciles the store and hands off to one helper per action. The helpers
 * share the Failure callback, which prints the problem after "quarantine:" and gives ExitError.
 * Restore works differently: it opens its own store on a ThreadOperation worker, while the main
 * thread runs an event loop that turns Ctrl-C into cancelling the token.
 */
#include "cli/QuarantineCommand.h"

#include "base/PathText.h"
#include "base/ThreadOperation.h"
#include "terminal/CliIO.h"
#include "terminal/InterruptWatcher.h"
#include "quarantine/QuarantineStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QCommandLineOption jsonOption(u"json"_s, u"Print the list as JSON."_s);
const QCommandLineOption toOption(u"to"_s, u"Restore into DIR instead of where it was."_s, u"DIR"_s);
const QCommandLineOption allOption(u"all"_s, u"Delete every quarantined item."_s);
const QCommandLineOption yesOption(u"yes"_s, u"Remove without asking."_s);

QJsonObject jsonOf(const QuarantineEntry& entry)
{
    return QJsonObject{{u"id"_s, entry.id},
                       {u"path"_s, entry.path},
                       {u"root"_s, entry.root},
                       {u"threat"_s, entry.threat},
                       {u"scan"_s, entry.scan},
                       {u"date"_s, entry.quarantined.toString(Qt::ISODate)},
                       {u"size"_s, entry.size},
                       {u"sha256"_s, entry.sha256}};
}

// Asks once on a terminal; without one, only --yes says yes.
bool confirmed(CliIO& io, const QString& what, bool yes)
{
    // --yes skips the terminal check entirely.
    if (yes) {
        return true;
    }
    // Both must be terminals: the question goes to standard error and the answer is read from
    // standard input.
    if (!io.stdinIsTerminal() || !io.stderrIsTerminal()) {
        io.err(u"quorvex-cli: nothing was deleted: there is no terminal to confirm on; pass --yes\n"_s);
        return false;
    }
    io.err(u"%1 will be deleted for good. Type y and press Enter to go on: "_s.arg(what));
    const std::optional<QString> answer = io.readLine();
    // Only "y" or "yes", in any case, counts as consent; end of input (nullopt) and any other text
    // count as no.
    return answer && (answer->compare(u"y"_s, Qt::CaseInsensitive) == 0 ||
                      answer->compare(u"yes"_s, Qt::CaseInsensitive) == 0);
}

// The id a text names; 0 when it names none.
qint64 idOf(const QString& text)
{
    bool number = false;
    const qint64 id = text.toLongLong(&number);
    // Zero, negative numbers and non-numbers all map to 0, which the callers treat as no id.
    return number && id > 0 ? id : 0;
}

using Failure = std::function<int(const QString&)>;

int listEntries(CliIO& io, QuarantineStore& store, bool json, const Failure& fail)
{
    QString problem;
    // When entries() returns nothing, its problem text goes to fail.
    const std::optional<QList<QuarantineEntry>> entries = store.entries(&problem);
    if (!entries) {
        return fail(problem);
    }
    if (json) {
        QJsonArray array;
        for (const QuarantineEntry& entry : *entries) {
            array.append(jsonOf(entry));
        }
        io.out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
    } else {
        for (const QuarantineEntry& entry : *entries) {
            // Columns: id, local time as yyyy-MM-dd HH:mm, size, threat and path. Threat and path
            // go in one multi-argument arg call, so a placeholder-like "%5" inside the threat text
            // is not filled with the path.
            io.out(u"%1\t%2\t%3\t%4\t%5\n"_s.arg(entry.id)
                       .arg(entry.quarantined.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s))
                       .arg(entry.size)
                       .arg(PathText::forText(entry.threat), PathText::forText(entry.path)));
        }
    }
    return io.outputFailed() ? fail(u"the list could not be written to standard output"_s) : ExitClean;
}

// Deletes the entry `id`, or every entry when `id` is 0, once confirmed.
int deleteEntries(CliIO& io, QuarantineStore& store, qint64 id, bool yes, const Failure& fail)
{
    QString problem;
    QList<qint64> ids;
    if (id != 0) {
        // A single id is looked up first, so an unknown id fails before anyone is asked to
        // confirm.
        if (!store.entry(id, &problem)) {
            return fail(problem);
        }
        ids.append(id);
    } else {
        const std::optional<QList<QuarantineEntry>> entries = store.entries(&problem);
        if (!entries) {
            return fail(problem);
        }
        for (const QuarantineEntry& entry : *entries) {
            ids.append(entry.id);
        }
    }
    // Reached only with --all on an empty store, since a single id either exists or has already
    // failed above.
    if (ids.isEmpty()) {
        io.out(u"The quarantine is empty\n"_s);
        return ExitClean;
    }
    const QString what =
        id != 0 ? u"Quarantined item %1"_s.arg(id) : u"Every quarantined item (%1)"_s.arg(ids.size());
    // A refusal, or no terminal to ask on, gives ExitError with nothing removed.
    if (!confirmed(io, what, yes)) {
        return ExitError;
    }
    for (const qint64 each : std::as_const(ids)) {
        // Removal goes one id at a time; a failure stops there, and removals already made stay
        // done.
        if (!store.remove(each, &problem)) {
            return fail(problem);
        }
    }
    io.out(u"Deleted %1 quarantined item(s)\n"_s.arg(ids.size()));
    return ExitClean;
}

// Restores on a worker with a store of its own, so Ctrl-C stops it between two blocks and what it
// wrote goes again (the entry stays).
int restoreEntry(CliIO& io, const CliEnvironment& environment, qint64 id, const QString& folder, const Failure& fail)
{
    InterruptWatcher interrupts;
    const CancellationToken token;
    QEventLoop loop;
    // cancel() is called on a const token; the worker reads the same token inside restore.
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &loop, [&token] { token.cancel(); });
    QString problem;
    QString notice;
    std::optional<QString> restored;
    ThreadOperation worker;
    worker.start(token, [&] {
        {
            QuarantineStore store(environment.process.applicationDataFolder,
                                  QuarantineLimits::from(*environment.defaults));
            restored = store.restore(id, folder, &problem, &token, &notice);
        }
        // A queued call, so quit runs in the loop's thread once loop.exec is running, even when
        // the worker finishes first.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The worker captured restored, problem and notice by reference, so it must have returned
    // before they are read.
    worker.wait();
    // A failure with the token cancelled counts as stopped; a restore that succeeded despite a
    // late Ctrl-C is still reported as done.
    if (!restored && token.isCancelled()) {
        io.err(u"quorvex-cli: quarantine: "_s + problem + u'\n');
        return ExitStopped;
    }
    if (!restored) {
        return fail(problem);
    }
    io.out(u"Restored item %1 to %2\n"_s.arg(id).arg(PathText::forText(*restored)));
    if (!notice.isEmpty()) {
        // The store's notice goes to standard error after the success line.
        io.err(u"quorvex-cli: quarantine: "_s + notice + u'\n');
    }
    return ExitClean;
}

int purgeOld(CliIO& io, QuarantineStore& store, const Failure& fail)
{
    QString problem;
    const std::optional<int> purged = store.purge(&problem);
    if (!purged) {
        return fail(problem);
    }
    // purge() returns the count removed; the day count comes from the store's own limits.
    io.out(u"Purged %1 quarantined item(s) older than %2 days\n"_s.arg(*purged).arg(store.limits().retentionDays));
    return ExitClean;
}

} // namespace

QStringList QuarantineCommand::usage() const
{
    return {u"quarantine list [--json]"_s, u"quarantine restore ID [--to DIR]"_s,
            u"quarantine delete ID|--all [--yes]"_s, u"quarantine purge"_s};
}

QList<QCommandLineOption> QuarantineCommand::options() const
{
    return {jsonOption, toOption, allOption, yesOption};
}

int QuarantineCommand::execute(const QStringList& arguments, const QCommandLineParser& parser,
                               CliEnvironment& environment)
{
    CliIO& io = environment.io;
    const Failure fail = [&io](const QString& problem) -> int {
        io.err(u"quorvex-cli: quarantine: %1\n"_s.arg(problem));
        return ExitError;
    };
    const QString action = arguments.value(0);
    // delete --all takes no id, so it expects one argument; "delete 5 --all" fails the count check
    // below.
    const bool needsId = action == u"restore"_s || (action == u"delete"_s && !parser.isSet(allOption));
    if (!QStringList{u"list"_s, u"restore"_s, u"delete"_s, u"purge"_s}.contains(action) ||
        arguments.size() != (needsId ? 2 : 1)) {
        return usageFailure(io, u"say what to do"_s);
    }
    // 0: no single item named (list, purge, delete --all).
    const qint64 id = needsId ? idOf(arguments.at(1)) : 0;
    if (needsId && id == 0) {
        return fail(u"'%1' is not the id of a quarantined item"_s.arg(arguments.at(1)));
    }

    QuarantineStore store(environment.process.applicationDataFolder, QuarantineLimits::from(*environment.defaults));
    QString problem;
    // Whatever an interrupted quarantine left is cleaned up first, and said.
    const std::optional<QStringList> cleaned = store.reconcile(&problem);
    if (!cleaned) {
        return fail(problem);
    }
    for (const QString& line : *cleaned) {
        io.err(u"quorvex-cli: "_s + line + u'\n');
    }

    if (action == u"list"_s) {
        return listEntries(io, store, parser.isSet(jsonOption), fail);
    }
    if (action == u"restore"_s) {
        return restoreEntry(io, environment, id, parser.value(toOption), fail);
    }
    if (action == u"delete"_s) {
        return deleteEntries(io, store, id, parser.isSet(yesOption), fail);
    }
    return purgeOld(io, store, fail);
}
