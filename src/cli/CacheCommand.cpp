/*
 * Implements `cache clear`. It accepts exactly the one argument "clear", finds the verdict folder
 * inside the process cache folder, and asks VerdictCache to empty it.
 */
#include "cli/CacheCommand.h"

#include "scan/VerdictCache.h"
#include "terminal/CliIO.h"

using namespace Qt::StringLiterals;

QStringList CacheCommand::usage() const
{
    return {u"cache clear"_s};
}

int CacheCommand::execute(const QStringList& arguments, const QCommandLineParser& /*parser*/,
                          CliEnvironment& environment)
{
    CliIO& io = environment.io;
    if (arguments != QStringList{u"clear"_s}) {
        return usageFailure(io, arguments.isEmpty() ? u"say what to do with the cache"_s
                                                    : u"unknown cache command '%1'"_s.arg(arguments.join(u' ')));
    }
    // The context is built with no access prompt and is only used for the process's cache folder.
    const QString folder = VerdictCache::folderIn(environment.scanContext(nullptr).process.cacheFolder);
    // No folder means nothing is kept, which still counts as a success.
    if (folder.isEmpty()) {
        io.out(u"No verdicts are kept: there is no cache folder.\n"_s);
        return ExitClean;
    }
    // A failed Result carries the reason that is printed.
    if (const Result cleared = VerdictCache::clear(folder); !cleared) {
        io.err(u"quorvex-cli: cache: the kept verdicts could not be removed: %1\n"_s.arg(cleared.reason()));
        return ExitError;
    }
    io.out(u"The kept verdicts are removed: the next scans read every file.\n"_s);
    return ExitClean;
}
