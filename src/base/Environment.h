#pragma once

#include "base/Settings.h"
#include "base/SystemLocations.h"

#include <QString>

#include <memory>

// What a program takes from the environment it was started in. main() reads it once and hands
// it down; nothing below reads an environment variable.
struct Environment {
    // The scanned system: QUORVEX_ROOT and QUORVEX_HOME.
    SystemLocations locations;
    // The account's home folder (HOME): settings, grants and the store live there.
    QString accountHome;
    // The account's Documents folder: the database store and the support report live there.
    QString documentsFolder;
    // The folder of the shipped data: QUORVEX_DATA_DIR, else share/quorvex beside the program,
    // the build's or the installation's ("" when none exists).
    QString dataFolder;
    // The application's own data folder (the local event log).
    QString applicationDataFolder;
    // The account's cache folder for the application (compiled YARA rules); "" keeps nothing.
    QString cacheFolder;
    // The account's runtime folder, mode 0700 (XDG_RUNTIME_DIR: the single-instance socket, the
    // service manager's socket); "" when none is set.
    QString runtimeFolder;
    // XDG_CONFIG_HOME when it is an absolute path, else ~/.config (the autostart entry).
    QString configFolder;
    // The engine program (QUORVEX_CLAMSCAN); "" looks in the data folder, then on the PATH.
    QString engineProgram;
    // The engine service's program (QUORVEX_CLAMD); "" looks on the PATH and in the system's
    // program folders.
    QString engineDaemon;
    // Where the engine service keeps its private folder (QUORVEX_ENGINE_DIR): /tmp unless
    // given, where the system's confinement of clamd lets it write.
    QString engineServiceBase = QStringLiteral("/tmp");
    // The update server's address (QUORVEX_UPDATE_URL); "" is the built-in one.
    QString updateServer;
    // The terminal the user prefers (TERMINAL).
    QString terminalProgram;
    // The file of the account's settings; "" is the platform's own store for the application.
    QString settingsFile;
    // This program as it was started (its first argument, e.g. build/src/cli/quorvex-cli): how
    // the user is told to run one of its commands.
    QString invokedAs;
    // quorvex-cli, absolute: this program or the one beside it ("" when there is none). A
    // scheduled scan runs it.
    QString commandLineProgram;

    // The settings this environment names.
    std::shared_ptr<Settings> settings() const;

    static Environment fromProcess();
    // The first of `configured` and the usual places that is a folder; "" when none is.
    static QString locateDataFolder(const QString& configured);
    // quorvex-cli: this program when it is, else beside it (an installation's bin folder) or in
    // the build's cli folder; "" when none is an executable file.
    static QString locateCommandLineProgram();
};
