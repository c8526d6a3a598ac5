/*
 * Implements `grant`. It maps one word to a folder and to its AccessGrants grant call, then prints
 * the folder on success or the grant's reason on failure. AccessGrants gets a scan context whose
 * terminal prompt is built with both flags true.
 */
#include "cli/GrantCommand.h"

#include "terminal/CliIO.h"
#include "cli/TerminalAccessPrompt.h"
#include "platform/AccessGrants.h"

using namespace Qt::StringLiterals;

QStringList GrantCommand::usage() const
{
    return {u"grant home|applications|whole"_s};
}

int GrantCommand::execute(const QStringList& arguments, const QCommandLineParser& /*parser*/,
                          CliEnvironment& environment)
{
    CliIO& io = environment.io;
    // Prints the problem and the first usage line to standard error, then gives ExitError.
    const auto fail = [&](const QString& problem) {
        io.err(u"quorvex-cli: grant: %1\nusage: quorvex-cli [global options] %2\n"_s.arg(problem, usage().first()));
        return ExitError;
    };
    if (arguments.size() != 1) {
        return fail(u"say what to grant"_s);
    }
    // Naming the folder on the command line is the user's answer to the access question.
    AccessGrants grants(environment.scanContext(std::make_shared<TerminalAccessPrompt>(io, true, true)));
    const QString& what = arguments.first();
    QString folder;
    // Stays empty only for an unknown word, and that branch returns before granted is dereferenced
    // below.
    std::optional<Result> granted;
    if (what == u"home"_s) {
        folder = grants.homeFolder();
        granted = grants.grantHomeFolder();
    } else if (what == u"applications"_s) {
        folder = grants.applicationsFolder();
        granted = grants.grantApplications();
    } else if (what == u"whole"_s) {
        folder = grants.wholeDisk();
        granted = grants.grantWholeDisk();
    } else {
        return fail(u"unknown folder '%1'"_s.arg(what));
    }
    // The Result tests false when access was not granted; its reason() ends the message.
    if (!*granted) {
        io.err(u"quorvex-cli: Access to your files/folder is needed. %1.\n"_s.arg(granted->reason()));
        return ExitError;
    }
    io.out(u"Access granted: %1\n"_s.arg(folder));
    return ExitClean;
}
