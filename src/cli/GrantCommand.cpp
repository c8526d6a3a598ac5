#include "cli/GrantCommand.h"

#include "cli/CliIO.h"
#include "cli/TerminalAccessPrompt.h"
#include "platform/AccessGrants.h"
#include "platform/AppSandboxFileAccess.h"

using namespace Qt::StringLiterals;

QString GrantCommand::usage() const
{
    return u"grant home|applications|whole"_s;
}

int GrantCommand::execute(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        CliIO::err(u"quorvex-cli: grant: say what to grant\nusage: quorvex-cli [global options] "_s +
                   usage() + u'\n');
        return ExitError;
    }
    // Naming the folder on the command line is the user's answer to the access question.
    AppSandboxFileAccess::setAccessPrompt(std::make_shared<TerminalAccessPrompt>(true, true));

    const QString& what = arguments.first();
    bool granted = false;
    QString folder;
    QString needed;
    if (what == u"home"_s) {
        folder = AccessGrants::homeFolder();
        needed = u"The application needs access to your HOME folder"_s;
        granted = AccessGrants::permiteHomeFolder();
    } else if (what == u"applications"_s) {
        folder = AccessGrants::applicationsFolder();
        needed = u"The application needs access to your APPLICATIONS folder"_s;
        granted = AccessGrants::permiteApplications();
    } else if (what == u"whole"_s) {
        folder = AccessGrants::wholeDisk();
        needed = u"The application needs access to your whole HDD"_s;
        granted = AccessGrants::permiteWhole();
    } else {
        CliIO::err(
            u"quorvex-cli: grant: unknown folder '%1'\nusage: quorvex-cli [global options] "_s.arg(what) +
            usage() + u'\n');
        return ExitError;
    }
    if (!granted) {
        CliIO::err(u"quorvex-cli: Access to your files/folder is needed. %1 (%2).\n"_s.arg(needed, folder));
        return ExitError;
    }
    CliIO::out(u"Access granted: %1\n"_s.arg(folder));
    return ExitClean;
}
