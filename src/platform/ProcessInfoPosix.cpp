#include "platform/ProcessInfo.h"

#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

using namespace Qt::StringLiterals;

// Where there is no /proc (macOS, the BSDs): what ps says of a process. Without a handle on the
// process, the check and the signal are two steps; a port should use the system's own (a kqueue
// on macOS) to close that gap.
namespace ProcessInfo {

namespace {

// The field `field` of ps for `pid`; "" when there is no such process.
QByteArray psField(qint64 pid, const QString& field)
{
    QProcess ps;
    ps.start(u"ps"_s, {u"-p"_s, QString::number(pid), u"-o"_s, field + u'='});
    if (!ps.waitForFinished(10000) || ps.exitStatus() != QProcess::NormalExit || ps.exitCode() != 0) {
        return QByteArray();
    }
    return ps.readAllStandardOutput().trimmed();
}

} // namespace

bool isAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

bool isRunning(qint64 pid, const QByteArray& argument)
{
    return isAlive(pid) && psField(pid, u"args"_s).split(' ').contains(argument);
}

bool signalIfRunning(qint64 pid, const QByteArray& argument, int signal)
{
    return isRunning(pid, argument) && ::kill(pid_t(pid), signal) == 0;
}

std::optional<qint64> residentBytes(qint64 pid)
{
    bool number = false;
    const qint64 kilobytes = psField(pid, u"rss"_s).toLongLong(&number);
    return number ? std::optional<qint64>(kilobytes * 1024) : std::nullopt;
}

std::optional<qint64> processorTime(qint64 /*pid*/)
{
    // Not counted here: a budget of processor time is one of time.
    return std::nullopt;
}

} // namespace ProcessInfo
