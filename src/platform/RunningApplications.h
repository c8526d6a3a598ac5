#pragma once

#include "base/SystemLocations.h"

#include <QList>
#include <QString>

// The running applications: /proc on Linux, each with its name and executable. Under a system
// root other than "/" the scanned system's programs do not run on this machine: none.
class RunningApplications {
public:
    struct Application {
        QString localizedName;
        QString executable;
    };
    static QList<Application> runningApplications(const SystemLocations& locations);
};
