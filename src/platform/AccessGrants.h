#pragma once

#include <QString>

// The user's grants of the folders a scan reaches: the home folder, the applications folder or
// the whole disk. Each grant asks through the file-access component and is remembered.
class AccessGrants {
public:
    // The access step has been completed ("accessSandboxAcceptat" holds more than one character).
    static bool verificareSandbox();

    static bool permiteHomeFolder();
    static bool permiteApplications();
    // Also records "permisWholeHDD" = "Permis" on success.
    static bool permiteWhole();

    // The folder each grant asks for, under the system root.
    static QString homeFolder();
    static QString applicationsFolder();
    static QString wholeDisk();

private:
    static bool grant(const QString& folder);
};
