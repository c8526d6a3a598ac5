/*
 * Runs live detection and the persistence watch in the foreground until Ctrl-C quits a local event
 * loop. Each detection and each new persistent item is printed as a line on standard output, and
 * warnings go to standard error. The command fails only when neither watcher starts; if only live
 * detection is off, its problem is printed as a warning and the persistence watch continues alone.
 */
#include "cli/WatchCommand.h"

#include "base/PathText.h"
#include "terminal/CliIO.h"
#include "terminal/InterruptWatcher.h"
#include "cli/TerminalAccessPrompt.h"
#include "database/DatabaseStore.h"
#include "realtime/LiveDetection.h"
#include "realtime/PersistenceWatch.h"

#include <QEventLoop>

using namespace Qt::StringLiterals;

QStringList WatchCommand::usage() const
{
    return {u"watch"_s};
}

int WatchCommand::execute(const QStringList& arguments, const QCommandLineParser& /*parser*/,
                          CliEnvironment& environment)
{
    CliIO& io = environment.io;
    if (!arguments.isEmpty()) {
        io.err(u"quorvex-cli: watch: unexpected '%1'\nusage: quorvex-cli [global options] watch\n"_s.arg(
            arguments.first()));
        return ExitError;
    }
    installStore(environment);
    const bool allowAccess = environment.allowAccess;
    // Without --allow-access, the prompt asks and records what was granted; with it, every folder
    // is granted and nothing is recorded.
    LiveDetection live(environment.scanContext(std::make_shared<TerminalAccessPrompt>(io, allowAccess, !allowAccess)));
    // One line per path, written at once: a script reading the pipe sees it.
    QObject::connect(&live, &LiveDetection::detected, &live, [&io](const QString& path) {
        io.out(LiveDetection::notificationTitle() + u": "_s + PathText::forText(path) + u'\n');
    });
    QObject::connect(&live, &LiveDetection::listUnreadable, &live, [&io](const QString& problem) {
        io.err(u"quorvex-cli: watch: warning: "_s + problem + u'\n');
    });
    // New launch agents, daemons, startup items and extensions, one line each, written at once.
    PersistenceWatch persistence(environment.locations);
    QObject::connect(&persistence, &PersistenceWatch::itemAppeared, &persistence,
                     [&io](const PersistentItem& item) { io.out(PathText::forText(item.announcement()) + u'\n'); });
    live.startAtLaunch();
    persistence.start();
    // Failure is decided only after both watchers have tried to start.
    if (!live.isOn() && !persistence.isWatching()) {
        io.err(u"quorvex-cli: watch: "_s + live.problem() + u'\n');
        return ExitError;
    }
    if (!live.isOn()) {
        io.err(u"quorvex-cli: watch: warning: "_s + live.problem() + u'\n');
    }
    // The banner lists the persistence folders, with the live-detection folder first when it is
    // on.
    QStringList folders = persistence.watchedFolders();
    if (live.isOn()) {
        folders.prepend(PathText::forText(live.watchedFolder()));
    }
    io.err(u"quorvex-cli: watching %1 (Ctrl-C ends)\n"_s.arg(folders.join(u", "_s)));
    QEventLoop loop;
    InterruptWatcher interrupts;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &loop, &QEventLoop::quit);
    // Blocks until an interrupt arrives; failed writes during the watch show up only in the exit
    // status afterwards.
    loop.exec();
    return io.outputFailed() ? ExitError : ExitClean;
}
