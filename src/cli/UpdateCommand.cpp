/*
 * Runs a database update from the terminal by driving a DatabaseUpdater inside a local event loop,
 * turning its signals into status lines and an exit code. Progress signals print through say,
 * which drops back-to-back repeats. Each finishing signal goes through end, which records the
 * problem text and quits the loop. Ctrl-C, through InterruptWatcher, cancels the updater and makes
 * the result ExitStopped. After a clean update, engines that are already running are asked to
 * reload their signatures.
 */
#include "cli/UpdateCommand.h"
#include "database/DatabaseKeys.h"

#include "terminal/CliIO.h"
#include "terminal/InterruptWatcher.h"
#include "database/DatabaseStore.h"
#include "database/ListDatabase.h"
#include "database/DatabaseUpdater.h"
#include "database/UpdateTexts.h"
#include "scan/EngineService.h"
#include "scan/ScanSession.h"

#include <QEventLoop>

using namespace Qt::StringLiterals;

namespace {

// An engine of the account that runs loads the signatures the update brought; one that refuses
// them is stopped (clamd then fails every scan), and the reason is said.
bool reloadRunningEngines(CliIO& io, const CliEnvironment& environment)
{
    bool reloaded = true;
    QStringList seen;
    // Both the system-signature engine and the account engine are tried; when both resolve to the
    // same folder, the second is skipped so one engine is not reloaded twice. Engines that are not
    // ready, or whose signatures did not change, are skipped as well.
    for (const bool systemSignatures : {true, false}) {
        EngineService service = EngineService::of(environment.process, systemSignatures);
        if (seen.contains(service.folder()) || service.status().state != EngineServiceStatus::State::ready ||
            !service.signaturesChanged()) {
            seen.append(service.folder());
            continue;
        }
        seen.append(service.folder());
        io.out(u"Reloading the engine's signatures\n"_s);
        bool interrupted = false;
        // A reload stopped by Ctrl-C does not count as a failure. Other failures print their
        // reason and make the result false, and the loop still goes on to the other engine.
        const Result result = runInterruptibly(
            [&service](const CancellationToken& cancel) { return service.reload(cancel); }, &interrupted);
        if (!result && !interrupted) {
            io.err(u"quorvex-cli: update: %1\n"_s.arg(result.reason()));
            reloaded = false;
        }
    }
    return reloaded;
}

} // namespace

QStringList UpdateCommand::usage() const
{
    return {u"update"_s};
}

int UpdateCommand::execute(const QStringList& arguments, const QCommandLineParser& /*parser*/,
                           CliEnvironment& environment)
{
    CliIO& io = environment.io;
    if (!arguments.isEmpty()) {
        io.err(u"quorvex-cli: update: unexpected '%1'\nusage: quorvex-cli [global options] update\n"_s.arg(
            arguments.first()));
        return ExitError;
    }
    installStore(environment);

    DatabaseUpdater updater(DatabaseUpdater::Passwords{DatabaseKeys::ruleDatabase(), DatabaseKeys::lists()},
                            DatabaseStore::of(environment.process), environment.process.updateServer);
    // Each step's sentence once, as the window's update section shows it; the download's
    // progress on a terminal.
    QString said;
    // clearProgress runs before the line so it does not land on the progress text. Only
    // back-to-back duplicates are dropped: downloadStarted and unpacking both say working(), but
    // downloadComplete between them makes working print again.
    const auto say = [&](const QString& text) {
        if (text != said) {
            said = text;
            io.clearProgress();
            io.out(text + u'\n');
        }
    };
    QString problem;
    bool ended = false;
    QEventLoop loop;
    // Every finishing signal calls end. why stays empty for installed, upToDate and canceled, so
    // those are not treated as errors.
    const auto end = [&](const QString& text, const QString& why = QString()) {
        say(text);
        problem = why;
        ended = true;
        loop.quit();
    };
    QObject::connect(&updater, &DatabaseUpdater::contacting, &loop, [&] { say(UpdateTexts::contacting()); });
    QObject::connect(&updater, &DatabaseUpdater::downloadStarted, &loop, [&] { say(UpdateTexts::working()); });
    QObject::connect(&updater, &DatabaseUpdater::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        // A total of 0 or less means the size is unknown, and no percentage is shown; 512 of 2048
        // bytes shows Downloading  25.0%.
        if (total > 0) {
            io.progress(u"Downloading  %1%"_s.arg(double(received) / double(total) * 100.0, 0, 'f', 1));
        }
    });
    QObject::connect(&updater, &DatabaseUpdater::downloadComplete, &loop, [&] { say(UpdateTexts::downloadComplete()); });
    QObject::connect(&updater, &DatabaseUpdater::unpacking, &loop, [&] { say(UpdateTexts::working()); });
    // A terminal has no alert to wait behind: the update ends once it is installed.
    QObject::connect(&updater, &DatabaseUpdater::installed, &loop, [&] { end(UpdateTexts::done()); });
    QObject::connect(&updater, &DatabaseUpdater::upToDate, &loop, [&] { end(UpdateTexts::upToDate()); });
    QObject::connect(&updater, &DatabaseUpdater::canceled, &loop, [&] { end(UpdateTexts::canceled()); });
    QObject::connect(&updater, &DatabaseUpdater::anotherUpdateRunning, &loop,
                     [&] { end(UpdateTexts::anotherUpdateRunning(), u"another update is running"_s); });
    QObject::connect(&updater, &DatabaseUpdater::serverUnavailable, &loop,
                     [&](const QString& reason) { end(UpdateTexts::serverUnavailable(), reason); });
    QObject::connect(&updater, &DatabaseUpdater::failed, &loop,
                     [&](const QString& reason) { end(UpdateTexts::failed(reason), reason); });
    InterruptWatcher interrupts;
    bool interrupted = false;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &updater, [&] {
        interrupted = true;
        updater.cancel();
    });
    // start may already have emitted a finishing signal. In that case ended is set, and calling
    // exec would block, because a quit issued before exec has no effect.
    if (updater.start()) {
        if (!ended) {
            loop.exec();
        }
    } else {
        // A start that returns false is taken to mean another update is already running.
        problem = u"another update is running"_s;
    }
    io.clearProgress();
    // The order decides the exit status: an output failure wins over an interruption, which wins
    // over an update problem. Engines are reloaded only when none of the three occurred.
    if (io.outputFailed()) {
        io.err(u"quorvex-cli: the status could not be written to standard output\n"_s);
        return ExitError;
    }
    if (interrupted) {
        return ExitStopped;
    }
    if (!problem.isEmpty()) {
        io.err(u"quorvex-cli: update: %1\n"_s.arg(problem));
        return ExitError;
    }
    return reloadRunningEngines(io, environment) ? ExitClean : ExitError;
}
