/*
 * Builds an Environment once from environment variables, Qt's standard locations and the running
 * program's own path. fromProcess fills each field. It calls locateDataFolder and
 * locateCommandLineProgram for the two values found by probing the disk. settings() then opens
 * either the named file or the default store. Values that need the application object are left
 * empty when none exists yet.
 */
#include "base/Environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

Environment Environment::fromProcess()
{
    Environment environment;
    environment.accountHome = qEnvironmentVariable("HOME");
    // The scanned home is the account's own unless QUORVEX_HOME names another.
    const QString scannedHome = qEnvironmentVariable("QUORVEX_HOME");
    // An empty QUORVEX_HOME falls back to QDir::homePath(), not to the HOME value read just above.
    environment.locations = SystemLocations(qEnvironmentVariable("QUORVEX_ROOT"),
                                            scannedHome.isEmpty() ? QDir::homePath() : scannedHome);
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored just as an empty one is.
    environment.configFolder =
        !config.isEmpty() && QDir::isAbsolutePath(config) ? config : QDir::homePath() + u"/.config"_s;
    environment.documentsFolder = SystemLocations::documentsFolder();
    environment.dataFolder = locateDataFolder(qEnvironmentVariable("QUORVEX_DATA_DIR"));
    environment.applicationDataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    environment.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Taken as it is set, without Qt's stand-in for a missing one (and its warning on every
    // start of a program run from cron, su or ssh): who needs it finds another place quietly.
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        environment.runtimeFolder = QDir::cleanPath(runtime);
    }
    environment.engineProgram = qEnvironmentVariable("QUORVEX_CLAMSCAN");
    environment.engineDaemon = qEnvironmentVariable("QUORVEX_CLAMD");
    // A relative QUORVEX_ENGINE_DIR leaves the /tmp default from the header in place.
    if (const QString engineBase = qEnvironmentVariable("QUORVEX_ENGINE_DIR"); QDir::isAbsolutePath(engineBase)) {
        environment.engineServiceBase = engineBase;
    }
    environment.updateServer = qEnvironmentVariable("QUORVEX_UPDATE_URL");
    environment.terminalProgram = qEnvironmentVariable("TERMINAL");
    environment.commandLineProgram = locateCommandLineProgram();
    // arguments() needs the application object; without one, invokedAs stays empty.
    if (QCoreApplication::instance()) {
        environment.invokedAs = QCoreApplication::arguments().value(0);
    }
    return environment;
}

std::shared_ptr<Settings> Environment::settings() const
{
    // Each call with a settingsFile set makes a new Settings object for that file.
    return settingsFile.isEmpty() ? Settings::standard() : std::make_shared<Settings>(settingsFile);
}

QString Environment::locateDataFolder(const QString& configured)
{
    // Candidates are tried in priority order: the configured folder, share/quorvex one level above
    // the program's folder, then the build and install paths compiled in. The first one that is a
    // folder is returned with its ./.. parts cleaned.
    QStringList candidates;
    if (!configured.isEmpty()) {
        candidates.append(configured);
    }
    if (QCoreApplication::instance()) {
        candidates.append(QCoreApplication::applicationDirPath() + u"/../share/quorvex"_s);
    }
    candidates.append(QString::fromUtf8(QUORVEX_BUILD_DATA_DIR));
    candidates.append(QString::fromUtf8(QUORVEX_INSTALL_DATA_DIR));
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isDir()) {
            return QDir::cleanPath(candidate);
        }
    }
    return QString();
}

QString Environment::locateCommandLineProgram()
{
    if (!QCoreApplication::instance()) {
        return QString();
    }
    const QFileInfo self(QCoreApplication::applicationFilePath());
    const QDir here = self.absoluteDir();
    // The program itself is tried first, so when it already is the command-line tool its own path
    // is returned. The file-name check rejects any other executable at that first candidate and at
    // the two others.
    for (const QString& candidate : {self.absoluteFilePath(), here.filePath(u"quorvex-cli"_s),
                                     here.filePath(u"../cli/quorvex-cli"_s)}) {
        const QFileInfo program(candidate);
        if (program.fileName() == u"quorvex-cli"_s && program.isFile() && program.isExecutable()) {
            return program.canonicalFilePath();
        }
    }
    return QString();
}
