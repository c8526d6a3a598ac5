/*
 * Runs test programs through QProcess. runProgram waits for the end. runInterruptedWhen polls a
 * caller's predicate, sends SIGINT once it holds, and can give the child a pseudo-terminal as
 * standard error so its terminal output is visible. catchesInterrupts reads a process's
 * caught-signal mask from /proc.
 */
#include "support/ProcessRun.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void start(QProcess& process, const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    // Standard input comes from the null device, so a program reading it meets end of file at once
    // instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
}

// What the program gave back once it ended; nothing when it did not end in time (it is killed).
ProcessRun finish(QProcess& process, int timeoutMs)
{
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // After the kill it waits up to QProcess's default time for the end. The default-built
        // result then gives exit code -1 and no output.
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

bool catchesInterrupts(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool read = false;
            // SigCgt is a hexadecimal mask where bit n − 1 stands for signal n; with SIGINT being
            // 2, "0000000000000002" gives true.
            const quint64 caught = line.mid(7).trimmed().toULongLong(&read, 16);
            return read && (caught & (quint64(1) << (SIGINT - 1))) != 0;
        }
    }
    return false;
}

ProcessRun runInterruptedWhen(const QString& program, const QStringList& arguments,
                              const QProcessEnvironment& environment, const std::function<bool(const Watched&)>& ready,
                              bool errorOnTerminal)
{
    // Standard error on a terminal of its own, where the program writes its progress line.
    int master = -1;
    int slave = -1;
    if (errorOnTerminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            return {};
        }
        // This end goes to the child. The master is then made non-blocking, so readTerminal
        // returns when nothing is pending instead of stalling the 10 ms poll.
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    // Closes whichever descriptors are still open on every return path; a descriptor already
    // closed is set to -1 so it is not closed twice.
    const auto closeBoth = qScopeGuard([&] {
        if (slave >= 0) {
            ::close(slave);
        }
        if (master >= 0) {
            ::close(master);
        }
    });
    QProcess process;
    if (slave >= 0) {
        // Runs in the child before the program starts, putting the terminal on its standard error.
        process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    }
    start(process, program, arguments, environment);
    if (!process.waitForStarted()) {
        return {};
    }
    // The parent drops its copy once the child has started, leaving the child with the only one.
    if (slave >= 0) {
        ::close(slave);
        slave = -1;
    }
    Watched watched{process.processId(), {}};
    const auto readTerminal = [&] {
        char buffer[4096];
        // Reads until the terminal has nothing more or the read fails, appending everything to
        // what ready sees.
        for (ssize_t n; master >= 0 && (n = ::read(master, buffer, sizeof(buffer))) > 0;) {
            watched.terminal.append(buffer, n);
        }
    };
    QDeadlineTimer patience(60000);
    bool sent = false;
    while (process.state() == QProcess::Running && !patience.hasExpired()) {
        readTerminal();
        if (ready(watched)) {
            sent = ::kill(static_cast<pid_t>(process.processId()), SIGINT) == 0;
            break;
        }
        process.waitForFinished(10);
    }
    ProcessRun run = finish(process, 20000);
    // Reads once more after the end, so output written just before exit is kept.
    readTerminal();
    if (errorOnTerminal) {
        run.err = QString::fromUtf8(watched.terminal) + run.err;
    }
    if (!sent) {
        // This also happens when kill itself failed.
        run.exitCode = -2;
    }
    return run;
}
