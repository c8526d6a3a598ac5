#include "base/Environment.h"

#include <QDir>

using namespace Qt::StringLiterals;

Environment Environment::fromProcess()
{
    Environment environment;
    environment.locations =
        SystemLocations(qEnvironmentVariable("QUORVEX_ROOT"), qEnvironmentVariable("QUORVEX_HOME"));
    environment.accountHome = qEnvironmentVariable("HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    environment.configFolder =
        !config.isEmpty() && QDir::isAbsolutePath(config) ? config : QDir::homePath() + u"/.config"_s;
    environment.documentsFolder = SystemLocations::documentsFolder();
    environment.dataFolder = qEnvironmentVariable("QUORVEX_DATA_DIR");
    environment.engineProgram = qEnvironmentVariable("QUORVEX_CLAMSCAN");
    environment.updateServer = qEnvironmentVariable("QUORVEX_UPDATE_URL");
    return environment;
}
