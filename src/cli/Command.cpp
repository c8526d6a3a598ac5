#include "cli/Command.h"

#include "cli/CliIO.h"
#include "database/DatabaseStore.h"

using namespace Qt::StringLiterals;

void installStore(CliIO& io)
{
    for (const QString& problem : DatabaseStore::installAtStartup()) {
        io.err(u"quorvex-cli: warning: the database store is incomplete: %1\n"_s.arg(problem));
    }
}
