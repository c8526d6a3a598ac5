#include "base/SystemLocations.h"
#include "cli/CliIO.h"
#include "cli/GrantCommand.h"
#include "cli/ScanCommand.h"
#include "cli/TerminalAccessPrompt.h"
#include "database/DatabaseStore.h"
#include "platform/AppSandboxFileAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString usageText(const std::vector<std::unique_ptr<Command>>& commands)
{
    QString text = u"usage: quorvex-cli [--root DIR] [--home DIR] [--allow-access] <command>\n"_s;
    for (const auto& command : commands) {
        text += u"  "_s + command->usage() + u'\n';
    }
    return text;
}

int fail(const QString& problem, const std::vector<std::unique_ptr<Command>>& commands)
{
    CliIO::err(u"quorvex-cli: "_s + problem + u'\n' + usageText(commands));
    return ExitError;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Quorvex"_s);
    QCoreApplication::setApplicationName(u"Quorvex"_s);

    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<ScanCommand>());
    commands.push_back(std::make_unique<GrantCommand>());

    QStringList arguments = QCoreApplication::arguments().mid(1);
    bool allowAccess = false;
    while (!arguments.isEmpty() && arguments.first().startsWith(u"--"_s)) {
        const QString option = arguments.takeFirst();
        if (option == u"--help"_s) {
            CliIO::out(usageText(commands));
            return ExitClean;
        }
        if (option == u"--allow-access"_s) {
            allowAccess = true;
        } else if (option == u"--root"_s || option == u"--home"_s) {
            if (arguments.isEmpty()) {
                return fail(option + u" needs a folder"_s, commands);
            }
            const QString value = arguments.takeFirst();
            if (option == u"--root"_s) {
                if (!QFileInfo(value).isDir()) {
                    return fail(u"--root: %1 is not a folder"_s.arg(value), commands);
                }
                SystemLocations::setRoot(QDir(value).absolutePath());
            } else {
                if (!value.startsWith(u'/')) {
                    return fail(u"--home: %1 is not an absolute path of the scanned system"_s.arg(value),
                                commands);
                }
                SystemLocations::setHomeDirectory(value);
            }
        } else {
            return fail(u"unknown option '%1'"_s.arg(option), commands);
        }
    }
    if (arguments.isEmpty()) {
        return fail(u"no command given"_s, commands);
    }

    const QString name = arguments.takeFirst();
    for (const auto& command : commands) {
        if (command->name() == name) {
            // The store is complete before anything reads it.
            DatabaseStore::installAtStartup();
            // Yes from --allow-access holds for this run; a yes typed at the question is kept.
            AppSandboxFileAccess::setAccessPrompt(
                std::make_shared<TerminalAccessPrompt>(allowAccess, !allowAccess));
            return command->execute(arguments);
        }
    }
    return fail(u"unknown command '%1'"_s.arg(name), commands);
}
