#include "app/ApplicationShell.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "cli/InterruptWatcher.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answered before the window system is reached, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quorvex %s\n", QUORVEX_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: quorvex [--help|--version]\n"
                        "Starts the Quorvex window, or brings the running one back.\n"
                        "QUORVEX_ROOT and QUORVEX_HOME choose the scanned system; quorvex-cli scans from a terminal.\n");
            return 0;
        }
    }
    QApplication::setOrganizationName(QStringLiteral("Quorvex"));
    QApplication::setApplicationName(QStringLiteral("Quorvex"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(QUORVEX_APP_ID));
    QApplication app(argc, argv);

    // The one place the environment is read.
    const Environment environment = Environment::fromProcess();

    // A second start brings the running instance's window back and ends.
    SingleInstance instance(SingleInstance::nameIn(environment.runtimeFolder));
    if (instance.notifyRunning()) {
        return 0;
    }
    instance.listen();

    ApplicationShell delegate(ShellOptions::from(environment));
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate, [&delegate] { delegate.showMainWindow(); });
    delegate.applicationWillFinishLaunching();
    delegate.window().show();
    delegate.applicationDidFinishLaunching();
    // Ctrl-C in its terminal, the session's end or `kill` end it as closing it does: its workers
    // stopped, the engine it started ended.
    InterruptWatcher endRequests(nullptr, {SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&endRequests, &InterruptWatcher::interrupted, &app, &QCoreApplication::quit);
    return app.exec();
}
