// Processes as /proc shows them.
#include "platform/ProcessInfo.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>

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

} // namespace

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
