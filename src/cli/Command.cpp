#include "cli/Command.h"

#include "cli/CliIO.h"
#include "database/DatabaseStore.h"
#include "scan/ExitStatus.h"

using namespace Qt::StringLiterals;

void installStore(const CliEnvironment& environment)
{
    for (const QString& problem : DatabaseStore::of(environment.process).installAtStartup()) {
        environment.io.err(u"quorvex-cli: warning: the database store is incomplete: %1\n"_s.arg(problem));
    }
}

int Command::usageFailure(CliIO& io, const QString& problem) const
{
    io.err(u"quorvex-cli: %1: %2\n"_s.arg(name(), problem));
    for (const QString& line : usage()) {
        io.err(u"usage: quorvex-cli [global options] "_s + line + u'\n');
    }
    return ExitError;
}
