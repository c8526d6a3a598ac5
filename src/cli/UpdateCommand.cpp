#include "cli/UpdateCommand.h"
#include "database/DatabaseKeys.h"

#include "cli/CliIO.h"
#include "cli/InterruptWatcher.h"
#include "database/DatabaseStore.h"
#include "database/ListDatabase.h"
#include "database/UpdateSection.h"
#include "scan/EngineService.h"
#include "scan/ScanSession.h"

#include <QEventLoop>

using namespace Qt::StringLiterals;

namespace {

// An engine of the account that runs loads the signatures the update brought; one that refuses
// them keeps those it had, and the reason is said.
bool reloadRunningEngines(CliIO& io, const CliEnvironment& environment)
{
    bool reloaded = true;
    QStringList seen;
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

    UpdateSection controller(DatabaseUpdater::Passwords{DatabaseKeys::ruleDatabase(), DatabaseKeys::lists()},
                             DatabaseStore::of(environment.process), environment.process.updateServer);
    // A terminal has no alert to wait behind: the update ends once it is installed.
    controller.setCompletionDelay(0);
    QString printed;
    QObject::connect(&controller, &UpdateSection::displayChanged, &controller, [&] {
        const UpdateDisplay& display = controller.display();
        if (display.label != printed) {
            printed = display.label;
            io.clearProgress();
            io.out(printed + u'\n');
        }
        if (!display.updateButtonEnabled && display.progress >= 0) {
            io.progress(u"Downloading  %1%"_s.arg(display.progress, 0, 'f', 1));
        }
    });
    QEventLoop loop;
    QObject::connect(&controller, &UpdateSection::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    InterruptWatcher interrupts;
    bool interrupted = false;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &controller, [&] {
        interrupted = true;
        controller.cancelUpdate();
    });
    controller.update();
    loop.exec();
    io.clearProgress();
    if (io.outputFailed()) {
        io.err(u"quorvex-cli: the status could not be written to standard output\n"_s);
        return ExitError;
    }
    if (interrupted) {
        return ExitStopped;
    }
    if (!controller.lastProblem().isEmpty()) {
        io.err(u"quorvex-cli: update: %1\n"_s.arg(controller.lastProblem()));
        return ExitError;
    }
    return reloadRunningEngines(io, environment) ? ExitClean : ExitError;
}
