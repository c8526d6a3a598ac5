#pragma once

#include <QtGlobal>

#include <optional>

// What the system says of a process of this account by its id.
namespace ProcessInfo {

// Whether the process `pid` exists (and is not a zombie).
bool isAlive(qint64 pid);
// Whether the process `pid` is alive and one of its arguments is `argument`: a process that got
// the id of one that ended is not taken for it.
bool isRunning(qint64 pid, const QByteArray& argument);
// Sends `signal` to the process `pid` only while it is the one whose arguments hold `argument`:
// the process is held by a descriptor before it is looked at, so the signal reaches that process
// or none, never one that got its id meanwhile. False when it is not that process, or is gone.
bool signalIfRunning(qint64 pid, const QByteArray& argument, int signal);
// Its resident memory in bytes; nothing when it cannot be read.
std::optional<qint64> residentBytes(qint64 pid);
// The processor time it has used so far, in nanoseconds; nothing where the system does not say.
std::optional<qint64> processorTime(qint64 pid);

} // namespace ProcessInfo
