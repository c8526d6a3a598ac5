/*
 * Owns every command and dispatches a command line to one of them. run parses twice. The first
 * parser knows all options, which finds the command's name and handles --version and the overall
 * help. The second knows only the global options and that command's own, which rejects options
 * that belong elsewhere and serves the command's help. runCommand then checks the account home,
 * the root and the scanned home, and builds the CliEnvironment that the command's execute
 * receives.
 */
#include "cli/CommandLine.h"

#include <QSet>

#include "terminal/CliIO.h"
#include "cli/CacheCommand.h"
#include "cli/GrantCommand.h"
#include "cli/ScanCommand.h"
#include "cli/UpdateCommand.h"
#include "cli/WatchCommand.h"
#include "cli/CleanBrowserCommand.h"
#include "cli/LoginItemCommand.h"
#include "cli/AllowCommand.h"
#include "cli/HistoryCommand.h"
#include "cli/ScheduleCommand.h"
#include "cli/EngineCommand.h"
#include "cli/PersistenceCommand.h"
#include "cli/QuarantineCommand.h"
#include "cli/ReportCommand.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

const QCommandLineOption rootOption(u"root"_s, u"The root of the scanned system (default /, or QUORVEX_ROOT)."_s,
                                    u"DIR"_s);
const QCommandLineOption homeOption(u"home"_s,
                                    u"The scanned user's home directory as that system names it (default the "
                                    "account's, or QUORVEX_HOME)."_s,
                                    u"DIR"_s);
const QCommandLineOption allowAccessOption(u"allow-access"_s,
                                           u"Answer yes to every folder-access question of this run."_s);
const QCommandLineOption helpOption(QStringList{u"h"_s, u"help"_s}, u"Show this help."_s);
const QCommandLineOption versionOption(u"version"_s, u"Show the version."_s);

// The trailing space lets a command's usage line follow directly.
const QString globalUsage = u"quorvex-cli [--root DIR] [--home DIR] [--allow-access] "_s;

void addGlobalOptions(QCommandLineParser& parser)
{
    // Both parsers of run get the same global options, so they are accepted anywhere on the line.
    parser.addOptions({rootOption, homeOption, allowAccessOption, helpOption, versionOption});
}

} // namespace

CommandLine::CommandLine(Environment environment)
    : process(std::move(environment))
{
    // The order of registration is the order of the lines in the overall help.
    commands.push_back(std::make_unique<ScanCommand>());
    commands.push_back(std::make_unique<UpdateCommand>());
    commands.push_back(std::make_unique<WatchCommand>());
    commands.push_back(std::make_unique<GrantCommand>());
    commands.push_back(std::make_unique<CleanBrowserCommand>());
    commands.push_back(std::make_unique<ReportCommand>());
    commands.push_back(std::make_unique<LoginItemCommand>());
    commands.push_back(std::make_unique<QuarantineCommand>());
    commands.push_back(std::make_unique<AllowCommand>());
    commands.push_back(std::make_unique<HistoryCommand>());
    commands.push_back(std::make_unique<ScheduleCommand>());
    commands.push_back(std::make_unique<EngineCommand>());
    commands.push_back(std::make_unique<PersistenceCommand>());
    commands.push_back(std::make_unique<CacheCommand>());
}

QString CommandLine::overallHelp() const
{
    QString text = u"usage: "_s + globalUsage + u"<command>\n"_s;
    for (const auto& command : commands) {
        for (const QString& line : command->usage()) {
            text += u"  "_s + line + u'\n';
        }
    }
    text += u"\nGlobal options, accepted anywhere on the line:\n"
            "  --root DIR       the root of the scanned system (default /, or QUORVEX_ROOT)\n"
            "  --home DIR       the scanned user's home directory as that system names it\n"
            "  --allow-access   answer yes to every folder-access question of this run\n"
            "  -h, --help       this help; after a command, the command's help\n"
            "  --version        the version\n"
            "\nExit status: 0 clean, 1 detections (all removed with --remove), 2 error, 3 nothing could be scanned,\n"
            "4 detections that remain after --remove, 130 stopped.\n"_s;
    return text;
}

QString CommandLine::commandHelp(const Command& command, const QCommandLineParser& parser) const
{
    QString text;
    for (const QString& line : command.usage()) {
        // The first line starts with "usage: " and later lines are indented by the same width, so
        // they line up.
        text += (text.isEmpty() ? u"usage: "_s : u"       "_s) + globalUsage + line + u'\n';
    }
    // Qt's help text starts with its own usage line; only the part from "Options:" on is kept, and
    // nothing is added when that heading is missing.
    const QString options = parser.helpText();
    const qsizetype from = options.indexOf(u"Options:"_s);
    return text + u'\n' + (from < 0 ? QString() : options.mid(from));
}

int CommandLine::usageError(CliIO& io, const QString& problem, const Command* command) const
{
    QString usage;
    // With a known command, its own usage lines are shown; otherwise a general line points to
    // --help under the name the program was started as.
    if (command) {
        for (const QString& line : command->usage()) {
            usage += u"usage: quorvex-cli [global options] "_s + line + u'\n';
        }
    } else {
        const QString program = process.invokedAs.isEmpty() ? u"quorvex-cli"_s : process.invokedAs;
        usage = u"usage: "_s + globalUsage + u"<command>; '%1 --help' lists the commands\n"_s.arg(program);
    }
    io.err(u"quorvex-cli: "_s + problem + u'\n' + usage);
    return ExitError;
}

int CommandLine::run(const QStringList& arguments, CliIO& io)
{
    // First find the command: the options of every command are known here, so an option's value
    // is never taken for the command's name.
    QCommandLineParser probe;
    addGlobalOptions(probe);
    // Commands may share an option (--yes): each name once.
    QSet<QString> known;
    for (const auto& command : commands) {
        for (const QCommandLineOption& option : command->options()) {
            // The first command to declare a name decides its description; a later one with the
            // same name is skipped, since adding it twice would make the parser fail.
            if (!known.contains(option.names().first())) {
                known.insert(option.names().first());
                probe.addOption(option);
            }
        }
    }
    // After a parse error, the command named anywhere on the line picks the usage shown; when
    // several appear, the later one in the commands list wins.
    if (!probe.parse(arguments)) {
        const Command* named = nullptr;
        for (const auto& candidate : commands) {
            if (arguments.contains(candidate->name())) {
                named = candidate.get();
            }
        }
        return usageError(io, probe.errorText(), named);
    }
    // --version wins over any command or other option on the line.
    if (probe.isSet(versionOption)) {
        io.out(u"quorvex-cli "_s + QStringLiteral(QUORVEX_VERSION) + u'\n');
        return ExitClean;
    }
    const QStringList positional = probe.positionalArguments();
    if (positional.isEmpty()) {
        // --help with no command shows the overall help; after a command it is handled by the
        // second parse.
        if (probe.isSet(helpOption)) {
            io.out(overallHelp());
            return ExitClean;
        }
        return usageError(io, u"no command given"_s, nullptr);
    }
    Command* command = nullptr;
    for (const auto& candidate : commands) {
        if (candidate->name() == positional.first()) {
            command = candidate.get();
        }
    }
    if (!command) {
        return usageError(io, u"unknown command '%1'"_s.arg(positional.first()), nullptr);
    }

    // An option that only another command declares makes this parse fail, with this command's
    // usage.
    QCommandLineParser parser;
    addGlobalOptions(parser);
    parser.addOptions(command->options());
    if (!parser.parse(arguments)) {
        return usageError(io, command->name() + u": "_s + parser.errorText(), command);
    }
    if (parser.isSet(helpOption)) {
        io.out(commandHelp(*command, parser));
        return ExitClean;
    }

    return runCommand(*command, parser, io);
}

int CommandLine::runCommand(Command& command, const QCommandLineParser& parser, CliIO& io) const
{
    // Settings, grants and the database store live in the account's home: without one they
    // would be written under "/".
    if (process.accountHome.isEmpty() || QDir::cleanPath(process.accountHome) == u"/"_s) {
        io.err(u"quorvex-cli: HOME is not set to a home folder; the settings and the database store are kept "
               "there\n"_s);
        return ExitError;
    }
    QString root = process.locations.root();
    QString home = process.locations.homeDirectory();
    // The source names where the root came from in the error; when --root is absent the root comes
    // from process.locations.
    const QString rootSource = parser.isSet(rootOption) ? u"--root"_s : u"QUORVEX_ROOT"_s;
    if (parser.isSet(rootOption)) {
        root = parser.value(rootOption);
    }
    // The root must be an existing folder, and is then made absolute against the working folder,
    // so "sys" typed in /tmp becomes "/tmp/sys".
    if (!QFileInfo(root).isDir()) {
        return usageError(io, u"%1: %2 is not a folder"_s.arg(rootSource, root), nullptr);
    }
    root = QDir(root).absolutePath();
    // One check for the option and the variable: whatever names the home goes into the lines a
    // schedule writes for the service manager.
    const QString homeSource = parser.isSet(homeOption) ? u"--home"_s : u"QUORVEX_HOME"_s;
    if (parser.isSet(homeOption)) {
        home = parser.value(homeOption);
    }
    // The home is named as the scanned system names it, so only its absolute form is checked, not
    // whether it exists on this machine.
    if (!home.startsWith(u'/')) {
        return usageError(io, u"%1: %2 is not an absolute path of the scanned system"_s.arg(homeSource, home), nullptr);
    }
    CliEnvironment environment{SystemLocations(root, home), process.settings(), parser.isSet(allowAccessOption),
                               io, process};
    // The first positional argument is the command's name, so only the ones after it are passed
    // on.
    return command.execute(parser.positionalArguments().mid(1), parser, environment);
}
