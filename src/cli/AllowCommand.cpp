/*
 * Implements `allow add|remove|list`. execute checks the action and its argument count, opens the
 * AllowList in the application data folder and hands off to listEntries, addEntry or
 * removeEntries. A typed path is made absolute by absolutePath. For add, itemOnDisk then looks for
 * it in a ScannedTree of the scanned root, first as given and then placed under the root. Each
 * failure goes through the one Failure callback, which prints on standard error and returns
 * ExitError; each success writes to standard output and returns ExitClean.
 */
#include "cli/AllowCommand.h"

#include "base/PathText.h"
#include "terminal/CliIO.h"
#include "platform/ScannedTree.h"
#include "appdata/AllowList.h"
#include "scan/RemovalJob.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QCommandLineOption jsonOption(u"json"_s, u"Print the list as JSON."_s);
// The value becomes the threat of the new entry; when the option is absent it is empty, which the
// add message reports as every threat.
const QCommandLineOption threatOption(u"threat"_s, u"Allow only the threat NAME at the path."_s, u"NAME"_s);

using Failure = std::function<int(const QString&)>;

// The date goes out in ISO form as stored, while the text listing shows it in local time to the
// minute.
QJsonObject jsonOf(const AllowEntry& entry)
{
    return QJsonObject{{u"id"_s, entry.id},
                       {u"path"_s, entry.path},
                       {u"root"_s, entry.root},
                       {u"threat"_s, entry.threat},
                       {u"sha256"_s, entry.sha256},
                       {u"date"_s, entry.added.toString(Qt::ISODate)}};
}

// A path as the user typed it, absolute: "~/…" in the scanned home, a relative one in the working
// folder.
QString absolutePath(const CliEnvironment& environment, const QString& named)
{
    const QString path = RemovalJob::normalised(named, environment.locations.realHomeOnDisk()).path;
    // A relative path is resolved against the working folder at call time, so "a/b" typed in /tmp
    // becomes "/tmp/a/b".
    return QDir::isRelativePath(path) ? QDir::current().absoluteFilePath(path) : path;
}

// Where the item a user names is on this machine: a path as a detection record prints it (on this
// machine, or "~/…"), or as the scanned system names it; "" when neither is there.
QString itemOnDisk(const CliEnvironment& environment, const ScannedTree& tree, const QString& named)
{
    const QString path = absolutePath(environment, named);
    // The path counts as this machine's only when the scanned tree covers it and reports it
    // present.
    if (tree.contains(path) && tree.status(path).exists) {
        return path;
    }
    // Otherwise the same path is read as the scanned system names it and placed under the root by
    // underRoot; an empty result tells the caller that nothing was found.
    const QString underRoot = environment.locations.underRoot(QDir::cleanPath(path));
    return tree.status(underRoot).exists ? underRoot : QString();
}

int listEntries(CliIO& io, AllowList& list, bool json, const Failure& fail)
{
    QString problem;
    // No value means the list could not be read; `problem` then holds the reason passed to fail.
    const std::optional<QList<AllowEntry>> entries = list.entries(&problem);
    if (!entries) {
        return fail(problem);
    }
    if (json) {
        QJsonArray array;
        for (const AllowEntry& entry : *entries) {
            array.append(jsonOf(entry));
        }
        // An empty list still prints an empty JSON array rather than nothing.
        io.out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
    } else {
        for (const AllowEntry& entry : *entries) {
            // One tab-separated row per entry: id, local time, threat ("*" for an entry that
            // allows any threat) and path. The last arg call fills both %3 and %4.
            io.out(u"%1\t%2\t%3\t%4\n"_s.arg(entry.id)
                       .arg(entry.added.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s))
                       .arg(entry.threat.isEmpty() ? u"*"_s : PathText::forText(entry.threat),
                            PathText::forText(entry.path)));
        }
    }
    // Write errors are checked once, after all rows, so a broken pipe turns into ExitError instead
    // of a silent success.
    return io.outputFailed() ? fail(u"the list could not be written to standard output"_s) : ExitClean;
}

int addEntry(CliEnvironment& environment, AllowList& list, const QString& named, const QString& threat,
             const Failure& fail)
{
    // The tree covers the scanned root, so both forms that itemOnDisk tries are judged against the
    // same system.
    const ScannedTree tree(environment.locations.root());
    const QString path = itemOnDisk(environment, tree, named);
    if (path.isEmpty()) {
        return fail(u"nothing is at %1 in the scanned system"_s.arg(PathText::forText(named)));
    }
    QString problem;
    // The confirmation mentions content only when add stored a sha256 for the entry.
    const std::optional<AllowEntry> added = list.add(tree, path, threat, &problem);
    if (!added) {
        return fail(problem);
    }
    environment.io.out(u"Allowed %1 at %2 (id %3)%4\n"_s.arg(
        added->threat.isEmpty() ? u"every threat"_s : PathText::forText(added->threat), PathText::forText(added->path),
        QString::number(added->id),
        added->sha256.isEmpty() ? QString() : u" while its content stays as it is"_s));
    return ExitClean;
}

int removeEntries(CliEnvironment& environment, AllowList& list, const QString& named, const Failure& fail)
{
    QString problem;
    bool number = false;
    // A positive whole number is taken as an entry id; "0", negatives and any other text are read
    // as a path instead.
    const qint64 id = named.toLongLong(&number);
    if (number && id > 0) {
        if (!list.remove(id, &problem)) {
            return fail(problem);
        }
        environment.io.out(u"Removed allowed item %1\n"_s.arg(id));
        return ExitClean;
    }
    const ScannedTree tree(environment.locations.root());
    // The item may be gone; its entry can still go, by either name of its path.
    const QString path = absolutePath(environment, named);
    // removePath returns how many entries went, or nothing on failure.
    std::optional<int> removed = list.removePath(tree, path, &problem);
    // The name under the root is tried only when the first try matched nothing and the tree does
    // not cover the path; a failure of the first try skips this retry.
    if (removed && *removed == 0 && !tree.contains(path)) {
        removed = list.removePath(tree, environment.locations.underRoot(QDir::cleanPath(path)), &problem);
    }
    if (!removed) {
        return fail(problem);
    }
    // Zero after both tries is still a failure, naming the path as the user typed it.
    if (*removed == 0) {
        return fail(u"%1 is not on the allow-list"_s.arg(PathText::forText(named)));
    }
    environment.io.out(u"Removed %1 allowed item(s) at %2\n"_s.arg(*removed).arg(PathText::forText(named)));
    return ExitClean;
}

} // namespace

QStringList AllowCommand::usage() const
{
    return {u"allow add PATH [--threat NAME]"_s, u"allow remove PATH|ID"_s, u"allow list [--json]"_s};
}

QList<QCommandLineOption> AllowCommand::options() const
{
    return {jsonOption, threatOption};
}

int AllowCommand::execute(const QStringList& arguments, const QCommandLineParser& parser, CliEnvironment& environment)
{
    CliIO& io = environment.io;
    // Every failure is printed with the "allow" prefix on standard error and ends in ExitError.
    const Failure fail = [&io](const QString& problem) -> int {
        io.err(u"quorvex-cli: allow: %1\n"_s.arg(problem));
        return ExitError;
    };
    const QString action = arguments.value(0);
    const bool needsItem = action == u"add"_s || action == u"remove"_s;
    // add and remove take exactly one more non-empty argument and list takes none, so "allow list
    // x" and "allow add ''" both get the usage text.
    if (!QStringList{u"add"_s, u"remove"_s, u"list"_s}.contains(action) || arguments.size() != (needsItem ? 2 : 1) ||
        (needsItem && arguments.at(1).isEmpty())) {
        return usageFailure(io, u"say what to do"_s);
    }
    // The list is opened only once the arguments are valid.
    AllowList list(environment.process.applicationDataFolder);
    if (action == u"list"_s) {
        return listEntries(io, list, parser.isSet(jsonOption), fail);
    }
    if (action == u"add"_s) {
        return addEntry(environment, list, arguments.at(1), parser.value(threatOption), fail);
    }
    return removeEntries(environment, list, arguments.at(1), fail);
}
