/*
 * Runs one browser reset from the terminal. It builds a BrowserCleaner whose access questions go
 * to a TerminalAccessPrompt and whose alerts print on standard error. It then refuses a browser
 * that is missing or running, lists the listed paths that exist, and asks for confirmation unless
 * --yes is given. It cleans on the calling thread and prints the removed and failed paths; a
 * refusal, any failed path or a write error ends in ExitError.
 */
#include "cli/CleanBrowserCommand.h"

#include "base/PathText.h"
#include "platform/ScannedTree.h"
#include "cleaner/BrowserCleaner.h"
#include "terminal/CliIO.h"
#include "cli/TerminalAccessPrompt.h"

using namespace Qt::StringLiterals;

namespace {

const QCommandLineOption yesOption(u"yes"_s, u"Remove without asking."_s);

} // namespace

QStringList CleanBrowserCommand::usage() const
{
    return {u"clean-browser firefox|chrome|safari [--yes]"_s};
}

QList<QCommandLineOption> CleanBrowserCommand::options() const
{
    return {yesOption};
}

int CleanBrowserCommand::execute(const QStringList& arguments, const QCommandLineParser& parser,
                                 CliEnvironment& environment)
{
    CliIO& io = environment.io;
    const QStringList names{u"firefox"_s, u"chrome"_s, u"safari"_s};
    if (arguments.size() != 1 || !names.contains(arguments.first())) {
        io.err(u"quorvex-cli: clean-browser: say which browser (firefox, chrome or safari)\nusage: quorvex-cli "
               "[global options] %1\n"_s.arg(usage().first()));
        return ExitError;
    }
    // The names list follows the enum order Firefox, Chrome, Safari, so "chrome" at index 1
    // becomes Chrome.
    const auto browser = static_cast<BrowserCleaner::Browser>(names.indexOf(arguments.first()));
    const bool allowAccess = environment.allowAccess;
    BrowserCleaner cleaner(environment.scanContext(std::make_shared<TerminalAccessPrompt>(io, allowAccess, !allowAccess)));
    // The lambda takes only the first two arguments, so a success alert prints the same way as a
    // warning.
    QObject::connect(&cleaner, &BrowserCleaner::alert, &cleaner, [&io](const QString& message, const QString& informative) {
        io.err(u"quorvex-cli: %1. %2\n"_s.arg(message, informative));
    });
    if (!cleaner.checkIfInstalled(browser)) {
        io.err(u"quorvex-cli: clean-browser: %1 is not installed\n"_s.arg(BrowserCleaner::name(browser)));
        return ExitError;
    }
    // checkIfRunning has already given its warning through the alert, so only the exit status is
    // left to set.
    if (cleaner.checkIfRunning(browser)) {
        return ExitError;
    }
    // What will go, asked once.
    const ScannedTree tree(environment.locations.root());
    QStringList present;
    // Only paths the scanned tree reports as existing are shown, so the user sees what would
    // actually go.
    for (const QString& path : cleaner.removalList(browser)) {
        if (tree.status(path).exists) {
            present.append(path);
        }
    }
    io.err(u"quorvex-cli: resetting %1 removes:\n"_s.arg(BrowserCleaner::name(browser)));
    for (const QString& path : present) {
        io.err(u"  "_s + PathText::forText(path) + u'\n');
    }
    if (!parser.isSet(yesOption)) {
        // The question goes to standard error and the answer comes from standard input, so both
        // must be terminals; piped input needs --yes.
        if (!io.stdinIsTerminal() || !io.stderrIsTerminal()) {
            io.err(u"quorvex-cli: nothing was removed: there is no terminal to confirm on; pass --yes\n"_s);
            return ExitError;
        }
        io.err(u"Type y and press Enter to remove them, anything else to keep them: "_s);
        const std::optional<QString> answer = io.readLine();
        // Only "y" or "yes" in any case (after readLine trims the line) goes ahead; end of input
        // counts as no.
        if (!answer || (answer->compare(u"y"_s, Qt::CaseInsensitive) != 0 &&
                        answer->compare(u"yes"_s, Qt::CaseInsensitive) != 0)) {
            io.err(u"quorvex-cli: nothing was removed\n"_s);
            return ExitError;
        }
    }
    // The default token is never cancelled, so an access question here is answered only by the
    // terminal prompt.
    const CleanReport report = cleaner.cleanStart(browser);
    if (report.refused) {
        io.err(u"quorvex-cli: clean-browser: access to the home folder was not granted; nothing was removed\n"_s);
        return ExitError;
    }
    for (const QString& path : report.removed) {
        io.out(u"Removed: "_s + PathText::forText(path) + u'\n');
    }
    for (const QString& path : report.failed) {
        io.out(u"Could not be removed: "_s + PathText::forText(path) + u'\n');
    }
    io.out(report.failed.isEmpty() ? u"Clean complete\n"_s : u"Clean incomplete\n"_s);
    if (io.outputFailed()) {
        return ExitError;
    }
    // A clean that removed some paths but failed on others still exits with ExitError.
    return report.failed.isEmpty() ? ExitClean : ExitError;
}
