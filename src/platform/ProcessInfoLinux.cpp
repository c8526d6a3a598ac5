// Processes as /proc shows them.
#include "platform/ProcessInfo.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace ProcessInfo {

namespace {

// The value of `key` in /proc/PID/status ("" when it cannot be read).
QByteArray statusValue(qint64 pid, const QByteArray& key)
{
    // Files of /proc say they are empty: read to their end.
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray status = file.read(64 * 1024);
    const QByteArray prefix = key + ':';
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed();
        }
    }
    return {};
}

// The process `pid` while it still is the one with `argument`: held by a pidfd, so that a signal
// reaches it or nothing. Where the kernel has no pidfds (or a filter refuses them) it is checked
// just before the signal instead (`handle` -1).
struct Held {
    bool same = false;
    int handle = -1;
};

Held holdIfRunning(qint64 pid, const QByteArray& argument)
{
    if (pid <= 0) {
        return {};
    }
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (handle < 0 && errno != ENOSYS && errno != EPERM) {
        return {};
    }
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    const QByteArray arguments = file.open(QIODevice::ReadOnly) ? file.read(256 * 1024) : QByteArray();
    // Read while the held process was alive: the arguments are its own.
    const bool alive = handle >= 0 ? ::syscall(SYS_pidfd_send_signal, handle, 0, nullptr, 0) == 0
                                   : (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    if (!arguments.split('\0').contains(argument) || !alive || statusValue(pid, "State").startsWith('Z')) {
        if (handle >= 0) {
            ::close(handle);
        }
        return {};
    }
    return {true, handle};
}

} // namespace

bool isRunning(qint64 pid, const QByteArray& argument)
{
    const Held held = holdIfRunning(pid, argument);
    if (held.handle >= 0) {
        ::close(held.handle);
    }
    return held.same;
}

bool signalIfRunning(qint64 pid, const QByteArray& argument, int signal)
{
    const Held held = holdIfRunning(pid, argument);
    if (!held.same) {
        return false;
    }
    if (held.handle < 0) {
        return ::kill(static_cast<pid_t>(pid), signal) == 0;
    }
    const bool sent = ::syscall(SYS_pidfd_send_signal, held.handle, signal, nullptr, 0) == 0;
    ::close(held.handle);
    return sent;
}

bool isAlive(qint64 pid)
{
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) {
        return false;
    }
    // A process that has ended but was not reaped is no longer at work.
    return !statusValue(pid, "State").startsWith('Z');
}

std::optional<qint64> residentBytes(qint64 pid)
{
    // "VmRSS:    123456 kB"
    const QByteArray value = statusValue(pid, "VmRSS");
    bool number = false;
    const qint64 kilobytes = value.split(' ').value(0).toLongLong(&number);
    return number ? std::optional(kilobytes * 1024) : std::nullopt;
}

std::optional<qint64> processorTime(qint64 pid)
{
    clockid_t clock{};
    timespec used{};
    if (::clock_getcpuclockid(pid_t(pid), &clock) != 0 || ::clock_gettime(clock, &used) != 0) {
        return std::nullopt;
    }
    return qint64(used.tv_sec) * 1000000000 + used.tv_nsec;
}

} // namespace ProcessInfo
