/*
 * Turns the watched signals into a Qt signal by way of a self-pipe. The handler only sets a
 * counter and writes one byte to a nonblocking pipe, and a socket notifier on the read end drains
 * the pipe and emits interrupted. The counter, the pipe and the saved handlers are file-level
 * statics shared by every instance. The destructor puts the earlier handlers back before it closes
 * the pipe.
 */
#include "terminal/InterruptWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t interruptCount = 0;
int wakePipe[2] = {-1, -1};
struct sigaction previousActions[NSIG] {};

void onInterrupt(int signalNumber)
{
    if (interruptCount > 0) {
        // The second Ctrl-C: the user wants out now.
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    interruptCount = 1;
    const char byte = 'i';
    // If the pipe is full the byte is dropped, which is harmless: an unread byte already wakes the
    // notifier.
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
}

} // namespace

InterruptWatcher::InterruptWatcher(QObject* parent, const QList<int>& watched)
    : QObject(parent)
    , watched(watched)
{
    // The counter is reset so a new watcher starts unarmed even if an earlier one counted a
    // Ctrl-C.
    interruptCount = 0;
    // POSIX calls only (no pipe2): the same code runs on macOS.
    if (::pipe(wakePipe) != 0) {
        // Without the pipe no handler is installed and notifier stays null, and the destructor
        // relies on that to skip its teardown.
        return;
    }
    for (const int end : wakePipe) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char drained[16];
        while (::read(wakePipe[0], drained, sizeof drained) > 0) {
        }
        emit interrupted();
    });
    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read of an answer returns, so a question never holds a Ctrl-C.
    action.sa_flags = 0;
    for (const int signalNumber : watched) {
        ::sigaction(signalNumber, &action, &previousActions[signalNumber]);
    }
}

InterruptWatcher::~InterruptWatcher()
{
    if (!notifier) {
        return;
    }
    // The handlers are restored before the pipe is closed, so a late signal never writes to a
    // closed descriptor.
    for (const int signalNumber : std::as_const(watched)) {
        ::sigaction(signalNumber, &previousActions[signalNumber], nullptr);
    }
    delete notifier;
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
}

bool InterruptWatcher::requested()
{
    return interruptCount > 0;
}
