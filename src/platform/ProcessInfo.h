#pragma once

#include <QtGlobal>

#include <optional>

// What the system says of a process of this account by its id.
namespace ProcessInfo {

// Whether the process `pid` exists (and is not a zombie).
bool isAlive(qint64 pid);
// Its resident memory in bytes; nothing when it cannot be read.
std::optional<qint64> residentBytes(qint64 pid);

} // namespace ProcessInfo
