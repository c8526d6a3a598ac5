/*
 * Watches one folder's entry list on Linux: open makes a non-blocking, close-on-exec inotify
 * instance with a single watch, and drain empties its queue so the descriptor is not readable
 * again until the next change.
 */
#include "platform/EntryListEvents.h"

#include "base/PathText.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

int EntryListEvents::open(const QString& folder, QString* problem)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        *problem = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // IN_ONLYDIR makes the watch fail when the path is not a folder.
    constexpr uint32_t entryList = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
    if (::inotify_add_watch(fd, PathText::toNative(folder).constData(), entryList) < 0) {
        *problem = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

void EntryListEvents::drain(int descriptor)
{
    char buffer[16 * 1024];
    // Reads until read returns no bytes; on the non-blocking descriptor, an empty queue gives -1
    // with EAGAIN and ends the loop.
    while (::read(descriptor, buffer, sizeof buffer) > 0) {
    }
}
