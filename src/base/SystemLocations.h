#pragma once

#include <QString>

// Where the scanned system is: its root and the home directory the real-home rule starts from.
// A value: every scan, grant and command is given the one it works on.
class SystemLocations {
public:
    // Root "/" and the account's home directory.
    SystemLocations();
    // `root` "" means "/"; `homeDirectory` "" means the account's home directory.
    SystemLocations(const QString& root, const QString& homeDirectory);

    // The root of the scanned system, absolute and clean ("/" by default).
    QString root() const { return rootFolder; }
    // The home directory of the scanned user, as the scanned system names it.
    QString homeDirectory() const { return home; }

    // An absolute location of the scanned system taken under the root. The text is kept as
    // written (a doubled or trailing "/" stays); "/" itself is the root.
    QString underRoot(const QString& absolutePath) const;
    // A path on this disk as the scanned system names it ("ROOT/Users/ana/x" -> "/Users/ana/x");
    // one outside the root stays as it is.
    QString systemPath(const QString& onDisk) const { return systemPath(rootFolder, onDisk); }
    static QString systemPath(const QString& root, const QString& onDisk);

    // The user's real home folder, as the scanned system names it: the standardised home
    // directory, less a sandbox container (/Users/ana/Library/Containers/x/Data gives /Users/ana).
    QString realHome() const { return realHomeFrom(home); }
    // The real home folder under the root, where it is on disk; "" when there is none.
    QString realHomeOnDisk() const;
    static QString realHomeFrom(const QString& homeDirectory);

    // The first Documents folder of the running account (the database store lives there).
    static QString documentsFolder();

private:
    QString rootFolder;
    QString home;
};
