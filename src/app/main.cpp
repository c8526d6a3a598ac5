#include "app/ApplicationShell.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "cli/InterruptWatcher.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication::setOrganizationName(QStringLiteral("Quorvex"));
    QApplication::setApplicationName(QStringLiteral("Quorvex"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quorvex"));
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
