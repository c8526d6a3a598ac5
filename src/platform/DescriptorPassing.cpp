/*
 * Moves an open descriptor between processes over a local stream socket along with a fixed-size
 * message. `send` attaches the descriptor as one SCM_RIGHTS control message to a sendmsg of the
 * bytes. `receive` takes it off the first recvmsg and then reads until the whole size has arrived.
 * Both sides retry on EINTR and loop over short transfers, so the two ends must agree on the
 * message size.
 */
#include "platform/DescriptorPassing.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>

namespace {

#ifdef MSG_NOSIGNAL
// Suppresses SIGPIPE per call where the flag exists, so a peer that has gone makes the send fail
// with an error instead of ending the process.
constexpr int noSignal = MSG_NOSIGNAL;
#else
constexpr int noSignal = 0; // the socket's SO_NOSIGPIPE, or an ignored SIGPIPE, stands in
#endif

} // namespace

namespace DescriptorPassing {

bool send(int socket, int fd, const void* bytes, std::size_t size)
{
    // An empty message has no byte for the descriptor to travel with, so it is refused.
    if (size == 0) {
        return false;
    }
    iovec part{const_cast<void*>(bytes), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fd, sizeof(int));
    ssize_t sent = ::sendmsg(socket, &message, noSignal);
    while (sent < 0 && errno == EINTR) {
        sent = ::sendmsg(socket, &message, noSignal);
    }
    if (sent <= 0) {
        return false;
    }
    // The descriptor went with the first bytes; the rest follows as plain data.
    for (auto done = std::size_t(sent); done < size;) {
        const ssize_t n = ::send(socket, static_cast<const char*>(bytes) + done, size - done, noSignal);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool receive(int socket, void* into, std::size_t size, int* fd)
{
    *fd = -1;
    iovec part{into, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t got = ::recvmsg(socket, &message, 0);
    while (got < 0 && errno == EINTR) {
        got = ::recvmsg(socket, &message, 0);
    }
    if (got <= 0) {
        return false;
    }
    // Only the first SCM_RIGHTS descriptor is kept; *fd stays -1 when the message carried none.
    for (cmsghdr* rights = CMSG_FIRSTHDR(&message); rights; rights = CMSG_NXTHDR(&message, rights)) {
        if (rights->cmsg_level == SOL_SOCKET && rights->cmsg_type == SCM_RIGHTS && *fd < 0) {
            std::memcpy(fd, CMSG_DATA(rights), sizeof(int));
        }
    }
    // The descriptor arrives with the first chunk only, so the rest is read as plain data: a
    // recvmsg that got 3 bytes of a 16-byte message leaves 13 for recv.
    for (auto done = std::size_t(got); done < size;) {
        const ssize_t n = ::recv(socket, static_cast<char*>(into) + done, size - done, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

} // namespace DescriptorPassing
