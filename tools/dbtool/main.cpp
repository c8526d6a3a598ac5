// quorvex-dbtool: the database publisher's tool.
#include "BuildSetCommand.h"
#include "BuildUpdateCommand.h"
#include "OpenCommand.h"
#include "SealCommand.h"
#include "terminal/CliIO.h"

#include <QCoreApplication>

#include <csignal>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Registered on the parser before any command's options, so -h, --help and --version are
// understood with or without a command.
const QCommandLineOption helpOption(QStringList{u"h"_s, u"help"_s}, u"Show this help."_s);
const QCommandLineOption versionOption(u"version"_s, u"Show the version."_s);

// One usage line per registered command, in registration order; printed for help without a command
// and after every usage error.
QString usageLines(const std::vector<std::unique_ptr<DbToolCommand>>& commands)
{
    QString text = u"usage:\n"_s;
    for (const auto& command : commands) {
        text += u"  quorvex-dbtool "_s + command->usage() + u'\n';
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A closed pipe on standard output is a failed write to report, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    CliIO io;
    std::vector<std::unique_ptr<DbToolCommand>> commands;
    commands.push_back(std::make_unique<SealCommand>());
    commands.push_back(std::make_unique<OpenCommand>());
    commands.push_back(std::make_unique<BuildSetCommand>());
    commands.push_back(std::make_unique<BuildUpdateCommand>());

    // Every usage problem, whether from the parser, main or a command, goes to standard error with
    // the full usage list and exit status 2.
    const auto usageError = [&](const QString& problem) {
        io.err(u"quorvex-dbtool: "_s + problem + u'\n' + usageLines(commands));
        return int(DbToolUsage);
    };

    const QStringList arguments = QCoreApplication::arguments();
    // The command is the first argument that is not an option.
    const DbToolCommand* named = nullptr;
    QString name;
    // argv[0] is skipped and "-" counts as a name; a leading option's value is taken as the name,
    // e.g. "--password P open" names P.
    for (const QString& argument : arguments.mid(1)) {
        if (!argument.startsWith(u'-') || argument == u"-"_s) {
            name = argument;
            break;
        }
    }
    // Only the named command's options are added, so the parser rejects options that belong to
    // another command.
    for (const auto& command : commands) {
        if (command->name() == name) {
            named = command.get();
        }
    }

    QCommandLineParser parser;
    parser.addOptions({helpOption, versionOption});
    if (named) {
        parser.addOptions(named->options());
    }
    // parse rather than process, so parse errors come back here instead of ending the program.
    if (!parser.parse(arguments)) {
        return usageError(parser.errorText());
    }
    if (parser.isSet(versionOption)) {
        io.out(u"quorvex-dbtool "_s + QStringLiteral(QUORVEX_VERSION) + u'\n');
        return DbToolOk;
    }
    if (parser.isSet(helpOption)) {
        if (!named) {
            io.out(usageLines(commands));
            return DbToolOk;
        }
        // The parser's help begins with a usage line of its own; only the text from "Options:" on
        // is kept, after the command's usage line.
        const QString help = parser.helpText();
        const qsizetype from = help.indexOf(u"Options:"_s);
        io.out(u"usage: quorvex-dbtool "_s + named->usage() + u"\n\n"_s + (from < 0 ? QString() : help.mid(from)));
        return DbToolOk;
    }
    if (name.isEmpty()) {
        return usageError(u"no command given"_s);
    }
    if (!named) {
        return usageError(u"unknown command '%1'"_s.arg(name));
    }
    QString problem;
    // The parser also sees the command name as its first positional argument, so mid(1) hands the
    // command only the arguments after it.
    const int status =
        const_cast<DbToolCommand*>(named)->execute(parser.positionalArguments().mid(1), parser, io, &problem);
    // A command's usage status is turned into the shared usage message; every other status is
    // returned unchanged.
    if (status == DbToolUsage) {
        return usageError(problem);
    }
    return status;
}
