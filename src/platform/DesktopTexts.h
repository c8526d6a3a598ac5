#pragma once

#include <QString>

// Words that tell the user how to do something on this desktop: the macOS ones on a Mac, the
// free desktop's elsewhere. Each takes the system, so either set can be asked for anywhere.
namespace DesktopTexts {

enum class System { MacOS, FreeDesktop };

// The desktop this build runs on.
System current();

// The command that makes the file manager show hidden items; "" where the file manager has a
// key for it instead (nothing to copy or paste into a terminal).
QString showHiddenFilesCommand(System system = current());
// How hidden items are made visible, as a sentence.
QString showHiddenFilesHowTo(System system = current());
// The alert text for a browser that must be quit before its clean; `twice` where one quit
// leaves it running in the background.
QString quitBrowser(const QString& browser, bool twice, System system = current());

} // namespace DesktopTexts
