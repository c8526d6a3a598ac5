#include "cli/Command.h"

#include "cli/CliIO.h"
#include "database/DatabaseStore.h"

using namespace Qt::StringLiterals;

void installStore(const CliEnvironment& environment)
{
    for (const QString& problem : DatabaseStore::of(environment.process).installAtStartup()) {
        environment.io.err(u"quorvex-cli: warning: the database store is incomplete: %1\n"_s.arg(problem));
    }
}
