// Processes as /proc shows them.
#include "platform/ProcessInfo.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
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

// The process held by a pidfd while it still is the one with `argument` (-1 otherwise).
int holdIfRunning(qint64 pid, const QByteArray& argument)
{
    if (pid <= 0) {
        return -1;
    }
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (handle < 0) {
        return -1;
    }
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    const QByteArray arguments = file.open(QIODevice::ReadOnly) ? file.read(256 * 1024) : QByteArray();
    // Read while the held process was alive: the arguments are its own.
    const bool same = arguments.split('\0').contains(argument) &&
                      ::syscall(SYS_pidfd_send_signal, handle, 0, nullptr, 0) == 0 &&
                      !statusValue(pid, "State").startsWith('Z');
    if (!same) {
        ::close(handle);
        return -1;
    }
    return handle;
}

} // namespace

bool isRunning(qint64 pid, const QByteArray& argument)
{
    const int handle = holdIfRunning(pid, argument);
    if (handle < 0) {
        return false;
    }
    ::close(handle);
    return true;
}

bool signalIfRunning(qint64 pid, const QByteArray& argument, int signal)
{
    const int handle = holdIfRunning(pid, argument);
    if (handle < 0) {
        return false;
    }
    const bool sent = ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0) == 0;
    ::close(handle);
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

} // namespace ProcessInfo
