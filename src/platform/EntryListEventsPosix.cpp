#include "platform/EntryListEvents.h"

using namespace Qt::StringLiterals;

// Where there is no inotify, watching is not ported yet (a kqueue on macOS: EVFILT_VNODE with
// NOTE_WRITE on the folder): live protection and the watch of launch items say so.
namespace EntryListEvents {

int open(const QString& folder, QString* problem)
{
    if (problem) {
        *problem = u"watching %1 is not available on this system"_s.arg(folder);
    }
    return -1;
}

void drain(int /*descriptor*/) {}

} // namespace EntryListEvents
