/*
 * Holds helpers shared by the commands. runInterruptibly runs `work` on a worker thread while the
 * calling thread runs an event loop, so the InterruptWatcher's signal can be delivered. That
 * signal cancels the token that `work` polls. The worker ends the loop with a queued quit, and the
 * caller then waits for the thread before it reads the result.
 */
#include "cli/Command.h"

#include "base/ThreadOperation.h"
#include "terminal/CliIO.h"
#include "terminal/InterruptWatcher.h"
#include "database/DatabaseStore.h"
#include "base/ExitStatus.h"

#include <QEventLoop>

using namespace Qt::StringLiterals;

void installStore(const CliEnvironment& environment)
{
    for (const QString& problem : DatabaseStore::of(environment.process).installAtStartup()) {
        environment.io.err(u"quorvex-cli: warning: the database store is incomplete: %1\n"_s.arg(problem));
    }
}

Result runInterruptibly(const std::function<Result(const CancellationToken&)>& work, bool* interrupted)
{
    InterruptWatcher interrupts;
    const CancellationToken cancel;
    QEventLoop loop;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &loop, [&cancel] { cancel.cancel(); });
    // This failure is returned only if `work` never assigns the result.
    Result result = Result::failure(u"not run"_s);
    ThreadOperation worker;
    worker.start(cancel, [&] {
        result = work(cancel);
        // The queued call quits the loop in its own thread; if it is posted before exec starts, it
        // is handled as soon as the loop runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Waiting after the loop ends means the worker has finished writing `result` before it is
    // read, since both are captured by reference.
    worker.wait();
    if (interrupted) {
        *interrupted = cancel.isCancelled();
    }
    return result;
}

int Command::usageFailure(CliIO& io, const QString& problem) const
{
    io.err(u"quorvex-cli: %1: %2\n"_s.arg(name(), problem));
    // Each usage line of the command gets its own "usage:" line.
    for (const QString& line : usage()) {
        io.err(u"usage: quorvex-cli [global options] "_s + line + u'\n');
    }
    return ExitError;
}
