#pragma once

#include <QString>

// Where things are: the root of the scanned system, the home directory the real-home rule starts
// from, and the running account's Documents folder.
class SystemLocations {
public:
    // The root of the scanned system: QUORVEX_ROOT, or what setRoot gave; "/" by default.
    static QString root();
    static void setRoot(const QString& directory);

    // The home directory of the current user: QUORVEX_HOME, or what setHomeDirectory gave, or
    // the account's home.
    static QString homeDirectory();
    static void setHomeDirectory(const QString& directory);

    // An absolute location of the scanned system taken under the root. The text is kept as
    // written (a doubled or trailing "/" stays); "/" itself is the root.
    static QString underRoot(const QString& absolutePath);

    // The user's real home folder, as the scanned system names it: "/" + the second and third
    // pieces of the standardised home directory, so a container home such as
    // /Users/ana/Library/Containers/x/Data gives /Users/ana. A home of fewer pieces is itself.
    static QString realHome();
    static QString realHomeFrom(const QString& homeDirectory);

    // The first Documents folder of the running account (the database store lives there).
    static QString documentsFolder();
};
