#include "cli/PersistenceCommand.h"

#include "base/PathText.h"
#include "cli/CliIO.h"
#include "platform/PersistenceInventory.h"
#include "scan/ExitStatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QCommandLineOption jsonOption(u"json"_s, u"Print the items as a JSON array."_s);
const QCommandLineOption unsignedOption(
    u"unsigned-only"_s, u"Only items whose program no one vouches for: not signed, ad-hoc, or a broken signature."_s);

// What the item's line says of it.
QString stateOf(const PersistentItem& item)
{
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
    if (!item.problem.isEmpty()) {
        object.insert(u"problem"_s, item.problem);
    }
    return object;
}

} // namespace

QStringList PersistenceCommand::usage() const
{
    return {u"persistence [--json] [--unsigned-only]"_s};
}

QList<QCommandLineOption> PersistenceCommand::options() const
{
    return {jsonOption, unsignedOption};
}

int PersistenceCommand::execute(const QStringList& arguments, const QCommandLineParser& parser,
                                CliEnvironment& environment)
{
    CliIO& io = environment.io;
    if (!arguments.isEmpty()) {
        return usageFailure(io, u"unexpected '%1'"_s.arg(arguments.first()));
    }
    QList<PersistentItem> items = PersistenceInventory(environment.locations).items();
    if (parser.isSet(unsignedOption)) {
        items.removeIf([](const PersistentItem& item) {
            return item.program.isEmpty() || (item.signature.valid && !item.signature.adhoc);
        });
    }
    bool flagged = false;
    QJsonArray array;
    for (const PersistentItem& item : std::as_const(items)) {
        flagged = flagged || item.flagged;
        if (parser.isSet(jsonOption)) {
            array.append(jsonOf(item));
        } else {
            // One line each, whatever the names hold.
            const auto field = [](const QString& text) {
                return PathText::forText(text).replace(u'\t', u' ').replace(u'\n', u' ');
            };
            io.out(field(item.label.isEmpty() ? item.file : item.label) + u'\t' + field(item.program) + u'\t' +
                   field(item.signerText()) + u'\t' + field(stateOf(item)) + u'\n');
        }
    }
    if (parser.isSet(jsonOption)) {
        io.out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
    }
    if (io.outputFailed()) {
        io.err(u"quorvex-cli: the items could not be written to standard output\n"_s);
        return ExitError;
    }
    return flagged ? ExitDetections : ExitClean;
}
