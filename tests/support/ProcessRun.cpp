#include "support/ProcessRun.h"

#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

void start(QProcess& process, const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
}

// What the program gave back once it ended; nothing when it did not end in time (it is killed).
ProcessRun finish(QProcess& process, int timeoutMs)
{
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

ProcessRun runProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment, int timeoutMs)
{
    QProcess process;
    start(process, program, arguments, environment);
    return finish(process, timeoutMs);
}

ProcessRun runInterrupted(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment, int afterMs)
{
    QProcess process;
    start(process, program, arguments, environment);
    if (!process.waitForStarted()) {
        return {};
    }
    QThread::msleep(static_cast<unsigned long>(afterMs));
    const bool running = process.state() == QProcess::Running;
    if (running) {
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    }
    ProcessRun run = finish(process, 20000);
    if (!running) {
        run.exitCode = -2;
    }
    return run;
}
