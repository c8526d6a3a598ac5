/*
 * Implements the `engine` command. It checks the single action word and which options go with it,
 * installs the store, and builds an EngineService for the account. It then starts, stops or
 * reports on that engine. Status goes through printStatus, which prints plain lines or one
 * indented JSON object. Start runs on a worker through runInterruptibly so Ctrl-C can give it up,
 * and afterwards prints the status it reached in plain form.
 */
#include "cli/EngineCommand.h"

#include "terminal/CliIO.h"
#include "scan/EngineService.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QCommandLineOption jsonOption(u"json"_s, u"Print the status as JSON."_s);
const QCommandLineOption noSystemSignaturesOption(
    u"no-system-signatures"_s, u"The engine of scans run with --no-system-signatures: Quorvex's signatures only."_s);

// Fields whose value means "unknown" are left out of both forms: pid only when above 0, version
// only when non-empty, and signatures and memory only when not negative. A failed write to
// standard output turns the result into ExitError.
int printStatus(CliIO& io, const EngineService& service, bool json)
{
    const EngineServiceStatus status = service.status();
    const QString state = EngineServiceStatus::stateName(status.state);
    if (json) {
        QJsonObject object{{u"state"_s, state}, {u"folder"_s, service.folder()}, {u"socket"_s, service.socketPath()}};
        if (status.pid > 0) {
            object.insert(u"pid"_s, status.pid);
        }
        if (!status.version.isEmpty()) {
            object.insert(u"version"_s, status.version);
        }
        if (status.signatures >= 0) {
            object.insert(u"signatures"_s, status.signatures);
        }
        if (status.memoryBytes >= 0) {
            object.insert(u"memory"_s, status.memoryBytes);
        }
        io.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
    } else {
        io.out(state + u'\n');
        if (!status.version.isEmpty()) {
            io.out(u"version: %1\n"_s.arg(status.version));
        }
        if (status.signatures >= 0) {
            io.out(u"signatures: %1\n"_s.arg(status.signatures));
        }
        if (status.memoryBytes >= 0) {
            // Bytes are shown in mebibytes with one decimal, e.g. 52428800 / (1024 * 1024) gives
            // "memory: 50.0 MB".
            io.out(u"memory: %1 MB\n"_s.arg(double(status.memoryBytes) / (1024 * 1024), 0, 'f', 1));
        }
    }
    return io.outputFailed() ? ExitError : ExitClean;
}

} // namespace

QStringList EngineCommand::usage() const
{
    return {u"engine start|stop|status [--no-system-signatures] [--json]"_s};
}

QList<QCommandLineOption> EngineCommand::options() const
{
    return {jsonOption, noSystemSignaturesOption};
}

int EngineCommand::execute(const QStringList& arguments, const QCommandLineParser& parser,
                           CliEnvironment& environment)
{
    CliIO& io = environment.io;
    const QString what = arguments.value(0);
    // Exactly one word, and one of the three: both "engine" alone and "engine start now" are usage
    // failures.
    if (arguments.size() != 1 || (what != u"start"_s && what != u"stop"_s && what != u"status"_s)) {
        return usageFailure(io, u"start, stop or status?"_s);
    }
    // --json is accepted only with status; start also prints the status afterwards, but always as
    // plain text.
    if (parser.isSet(jsonOption) && what != u"status"_s) {
        return usageFailure(io, u"--json goes with status"_s);
    }
    installStore(environment);
    // The second argument is true unless --no-system-signatures was given.
    EngineService service = EngineService::of(environment.process, !parser.isSet(noSystemSignaturesOption));
    if (what == u"status"_s) {
        return printStatus(io, service, parser.isSet(jsonOption));
    }
    if (what == u"stop"_s) {
        // A Result tests false on failure, and reason() then holds the text printed after
        // "engine:".
        if (const Result stopped = service.stop(); !stopped) {
            io.err(u"quorvex-cli: engine: %1\n"_s.arg(stopped.reason()));
            return ExitError;
        }
        io.out(u"stopped\n"_s);
        return ExitClean;
    }
    // Started on a worker: Ctrl-C while the signatures load gives up, and an engine this command
    // started goes with it.
    bool interrupted = false;
    const Result result =
        runInterruptibly([&service](const CancellationToken& cancel) { return service.start(cancel); }, &interrupted);
    if (!result) {
        io.err(u"quorvex-cli: engine: %1\n"_s.arg(result.reason()));
        // runInterruptibly sets interrupted, so a start that failed because of Ctrl-C exits with
        // ExitStopped rather than ExitError.
        return interrupted ? ExitStopped : ExitError;
    }
    return printStatus(io, service, false);
}
