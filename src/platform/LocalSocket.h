#pragma once

#include "base/FileDescriptor.h"

#include <QString>

#include <cstddef>

// Local stream sockets between processes of this machine: the engine kept loaded, and the YARA
// workers. Every call here is portable (no SOCK_CLOEXEC, no MSG_NOSIGNAL where they are missing)
// and never raises SIGPIPE.
namespace LocalSocket {

// A socket connected to the one listening at `path`; not open when there is none (or the path
// is too long for a socket's address).
FileDescriptor connectTo(const QString& path);

// Sends all `size` bytes at `bytes`; false when not all went (the other end gone, an error).
bool sendAll(int socket, const void* bytes, std::size_t size);

// Sends all `size` bytes at `bytes` (at least one), the open file `fd` attached to the first of
// them (SCM_RIGHTS); false when not all went.
bool sendWithDescriptor(int socket, int fd, const void* bytes, std::size_t size);

// Receives exactly `size` bytes into `into` and the descriptor sent with them (`*fd`, -1 when
// none came); false at the end of the stream or on an error. Only system calls: safe in a child
// just forked from a program with threads.
bool receiveWithDescriptor(int socket, void* into, std::size_t size, int* fd);
// Receives exactly `size` bytes into `into`; false at the end of the stream or on an error. Only
// system calls, as above.
bool receiveAll(int socket, void* into, std::size_t size);

} // namespace LocalSocket
