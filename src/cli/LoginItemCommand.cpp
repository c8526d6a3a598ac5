/*
 * Implements `login-item`. It finds the desktop quorvex program beside this executable and hands
 * it, with the config folder, to AutostartEntry. AutostartEntry then adds, removes or reports the
 * login entry.
 */
#include "cli/LoginItemCommand.h"

#include "terminal/CliIO.h"
#include "platform/AutostartEntry.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QStringList LoginItemCommand::usage() const
{
    return {u"login-item on|off|status"_s};
}

QString LoginItemCommand::desktopProgram()
{
    const QDir here(QCoreApplication::applicationDirPath());
    // The executable's own directory is tried first, then ../app relative to it. The first
    // candidate that is a regular executable file wins and is returned as a canonical path, with
    // symbolic links resolved.
    for (const QString& candidate : {here.filePath(u"quorvex"_s), here.filePath(u"../app/quorvex"_s)}) {
        const QFileInfo program(candidate);
        if (program.isFile() && program.isExecutable()) {
            return program.canonicalFilePath();
        }
    }
    return QString();
}

int LoginItemCommand::execute(const QStringList& arguments, const QCommandLineParser& /*parser*/,
                              CliEnvironment& environment)
{
    CliIO& io = environment.io;
    const QString what = arguments.value(0);
    if (arguments.size() != 1 || (what != u"on"_s && what != u"off"_s && what != u"status"_s)) {
        io.err(u"quorvex-cli: login-item: on, off or status\nusage: quorvex-cli [global options] %1\n"_s.arg(
            usage().first()));
        return ExitError;
    }
    const QString program = desktopProgram();
    const AutostartEntry items(program, environment.process.configFolder);
    if (what == u"status"_s) {
        // Reports off when no program was found, whatever isLoginItem says.
        io.out(!program.isEmpty() && items.isLoginItem() ? u"on\n"_s : u"off\n"_s);
        return ExitClean;
    }
    // Only on needs the program; off still removes the entry when none is found.
    if (what == u"on"_s && program.isEmpty()) {
        io.err(u"quorvex-cli: login-item: there is no quorvex beside quorvex-cli to start at login\n"_s);
        return ExitError;
    }
    const Result done = what == u"on"_s ? items.addToLoginItems() : items.removeFromLoginItems();
    if (!done) {
        io.err(u"quorvex-cli: login-item: "_s + done.reason() + u'\n');
        return ExitError;
    }
    // Prints the action word and the entry's path, e.g. "on (<entry path>)".
    io.out(u"%1 (%2)\n"_s.arg(what, items.entryPath()));
    return ExitClean;
}
