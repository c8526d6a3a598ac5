#pragma once

#include "base/Result.h"
#include "platform/ScanContext.h"

#include <QString>

#include <functional>

// The user's grants of the folders a scan reaches: the home folder, the applications folder or
// the whole disk. Each grant asks through the context's access prompt and is remembered in the
// context's user defaults.
class AccessGrants {
public:
    explicit AccessGrants(ScanContext context);

    // The access step has been completed ("accessSandboxAcceptat" holds more than one character).
    bool accessStepDone() const;

    enum class Grant { HomeFolder, Applications, WholeDisk };

    // Asks for `grant` without waiting: `done` is called once, on the main thread, with the
    // outcome. The whole disk also records "permisWholeHDD" = "Permis" on success.
    void request(Grant grant, std::function<void(Result)> done);
    // The same with a prompt that answers at once (a terminal, a script).
    Result grantHomeFolder() { return grantAtOnce(Grant::HomeFolder); }
    Result grantApplications() { return grantAtOnce(Grant::Applications); }
    Result grantWholeDisk() { return grantAtOnce(Grant::WholeDisk); }

    // The folder each grant asks for, under the system root.
    QString homeFolder() const;
    QString applicationsFolder() const;
    QString wholeDisk() const;

    // What the user is told a grant is needed for.
    static QString neededFor(Grant grant);

private:
    Result grantAtOnce(Grant grant);

    ScanContext context;
};
