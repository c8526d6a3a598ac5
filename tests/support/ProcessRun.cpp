#include "support/ProcessRun.h"

#include <QProcess>
#include <QThread>

#include <csignal>

ProcessRun runProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

ProcessRun runInterrupted(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment, int afterMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        return {};
    }
    QThread::msleep(static_cast<unsigned long>(afterMs));
    const bool running = process.state() == QProcess::Running;
    if (running) {
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    }
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {!running ? -2 : process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}
