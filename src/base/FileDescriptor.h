/*
 * Owns one POSIX descriptor and closes it when destroyed, reset or overwritten by a move. It is
 * move-only, and -1 marks the empty state, which isOpen tests.
 */
#pragma once

#include <unistd.h>

#include <utility>

// An open file descriptor, closed with its owner.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : descriptor(fd)
    {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept
        : descriptor(std::exchange(other.descriptor, -1))
    {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        // A self-move would otherwise close the descriptor it keeps.
        if (this != &other) {
            reset(std::exchange(other.descriptor, -1));
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor; }
    bool isOpen() const { return descriptor >= 0; }
    // Gives the descriptor up to a new owner.
    int release() { return std::exchange(descriptor, -1); }
    // Closes the current descriptor, if any, then adopts `fd` without checking it.
    void reset(int fd = -1)
    {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        descriptor = fd;
    }

private:
    int descriptor = -1;
};
