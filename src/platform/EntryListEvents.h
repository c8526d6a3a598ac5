#pragma once

#include <QString>

// Events of one folder's list of entries: a descriptor that becomes readable when an entry is
// created, removed or renamed in the folder (no recursion, no content changes). inotify on Linux;
// a platform without it gets its own file (a kqueue on macOS).
namespace EntryListEvents {

// A non-blocking descriptor for `folder`, owned by the caller; -1 (and why) when the folder
// cannot be watched.
int open(const QString& folder, QString* problem);
// Reads and drops every event pending on `descriptor`: only that the list changed matters.
void drain(int descriptor);

} // namespace EntryListEvents
