#pragma once

#include <cstddef>

// An open file handed to another process over a local stream socket (SCM_RIGHTS): the engine
// kept loaded takes what a scan opened, and so do the YARA workers.
namespace DescriptorPassing {

// Sends all `size` bytes at `bytes` (at least one), the descriptor `fd` attached to the first of
// them; false when not all went (the other end gone, an error). Never raises SIGPIPE.
bool send(int socket, int fd, const void* bytes, std::size_t size);

// Receives exactly `size` bytes into `into` and the descriptor sent with them (`*fd`, -1 when
// none came); false at the end of the stream or on an error. Only system calls: safe in a child
// just forked from a program with threads.
bool receive(int socket, void* into, std::size_t size, int* fd);

} // namespace DescriptorPassing
