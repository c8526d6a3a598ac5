/*
 * Wraps local stream sockets. connectTo builds the address and connects. The send functions loop
 * until every byte has gone, and the receive functions loop until exactly the requested size has
 * arrived. One descriptor can travel as SCM_RIGHTS ancillary data with the first chunk. Every call
 * retries on EINTR and avoids SIGPIPE, either per send through MSG_NOSIGNAL or per socket through
 * SO_NOSIGPIPE.
 */
#include "platform/LocalSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <fcntl.h>

namespace {

#ifdef MSG_NOSIGNAL
constexpr int noSignal = MSG_NOSIGNAL;
#else
constexpr int noSignal = 0; // the socket's SO_NOSIGPIPE, or an ignored SIGPIPE, stands in
#endif

} // namespace

namespace LocalSocket {

FileDescriptor connectTo(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address{};
    // The zeroed address already holds the terminating zero, so the path must be shorter than
    // sun_path: with a 108-byte sun_path, a 108-byte path is refused and a 107-byte one fits.
    if (file.isEmpty() || file.size() >= qsizetype(sizeof(address.sun_path))) {
        return FileDescriptor();
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, file.constData(), std::size_t(file.size()));
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    // Close-on-exec is set in a separate call because SOCK_CLOEXEC is not available everywhere.
    if (!socket.isOpen() || ::fcntl(socket.get(), F_SETFD, FD_CLOEXEC) != 0) {
        return FileDescriptor();
    }
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
#endif
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return FileDescriptor();
    }
    return socket;
}

bool sendAll(int socket, const void* bytes, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::send(socket, static_cast<const char*>(bytes) + done, size - done, noSignal);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes sent also counts as failure, so the loop cannot spin without progress.
        if (n <= 0) {
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool sendWithDescriptor(int socket, int fd, const void* bytes, std::size_t size)
{
    // An empty message would leave no byte to carry the descriptor, so it is refused.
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
    // The retry resends the whole message, descriptor included, because nothing went on the
    // interrupted call.
    while (sent < 0 && errno == EINTR) {
        sent = ::sendmsg(socket, &message, noSignal);
    }
    if (sent <= 0) {
        return false;
    }
    // The descriptor went with the first bytes; the rest follows as plain data.
    return sendAll(socket, static_cast<const char*>(bytes) + sent, size - std::size_t(sent));
}

bool receiveWithDescriptor(int socket, void* into, std::size_t size, int* fd)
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
    // Only the first SCM_RIGHTS descriptor found is stored in *fd.
    for (cmsghdr* rights = CMSG_FIRSTHDR(&message); rights; rights = CMSG_NXTHDR(&message, rights)) {
        if (rights->cmsg_level == SOL_SOCKET && rights->cmsg_type == SCM_RIGHTS && *fd < 0) {
            std::memcpy(fd, CMSG_DATA(rights), sizeof(int));
        }
    }
    // recvmsg may return fewer bytes than asked, and the rest arrives as plain data: with size 16
    // and 10 received, receiveAll reads the remaining 6.
    return receiveAll(socket, static_cast<char*>(into) + got, size - std::size_t(got));
}

bool receiveAll(int socket, void* into, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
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

} // namespace LocalSocket
