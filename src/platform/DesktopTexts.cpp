/*
 * Builds user-facing instructions whose wording depends on the desktop, chosen at compile time by
 * current but open to any System passed in.
 */
#include "platform/DesktopTexts.h"

using namespace Qt::StringLiterals;

namespace DesktopTexts {

System current()
{
#ifdef Q_OS_MACOS
    return System::MacOS;
#else
    return System::FreeDesktop;
#endif
}

QString showHiddenFilesCommand(System system)
{
    return system == System::MacOS ? u"defaults write com.apple.finder AppleShowAllFiles YES; killall Finder"_s
                                   : QString();
}

QString showHiddenFilesHowTo(System system)
{
    if (system == System::MacOS) {
        return u"Its name begins with a dot, so the file manager does not show it until hidden files are shown. "
               "Copy the command below, paste it in a terminal, then show the item."_s;
    }
    return u"Its name begins with a dot, so the file manager does not show it until hidden files are shown: "
           "press Ctrl+H in the file manager, or choose \"Show Hidden Files\" in its menu. Then show the item."_s;
}

QString quitBrowser(const QString& browser, bool twice, System system)
{
    if (system == System::MacOS) {
        // One arg call fills %1 and %2 together, so a browser name containing "%2" is kept as
        // written; with twice false, %2 becomes empty.
        return u"The application %1 is running. Please quit it using CMD + Q%2 to enable the clean"_s.arg(
            browser, twice ? u" (twice)"_s : QString());
    }
    // Off macOS, twice adds a hint about the system tray instead of asking for a repeated quit.
    return u"The application %1 is running. Please quit it with \"Quit\" in its menu (Ctrl+Q in most browsers)%2 "
           "to enable the clean"_s.arg(browser, twice ? u", and close it in the system tray if it stays there"_s
                                                     : QString());
}

} // namespace DesktopTexts
