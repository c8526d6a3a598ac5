#pragma once

#include "base/Result.h"
#include "platform/ScanContext.h"

#include <QString>

// The user's grants of the folders a scan reaches: the home folder, the applications folder or
// the whole disk. Each grant asks through the context's access prompt and is remembered in the
// context's user defaults.
class AccessGrants {
public:
    explicit AccessGrants(ScanContext context);

    // The access step has been completed ("accessSandboxAcceptat" holds more than one character).
    bool accessStepDone() const;

    Result grantHomeFolder();
    Result grantApplications();
    // Also records "permisWholeHDD" = "Permis" on success.
    Result grantWholeDisk();

    // The folder each grant asks for, under the system root.
    QString homeFolder() const;
    QString applicationsFolder() const;
    QString wholeDisk() const;

private:
    Result grant(const QString& folder, const QString& needed);

    ScanContext context;
};
