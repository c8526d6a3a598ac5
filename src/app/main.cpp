#include "app/ApplicationShell.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"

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
    return app.exec();
}
