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

    // A second start brings the running instance's window back and ends.
    SingleInstance instance;
    if (instance.notifyRunning()) {
        return 0;
    }
    instance.listen();

    ApplicationShell::initialize();
    // The one place the environment is read.
    ApplicationShell delegate(ShellOptions::from(Environment::fromProcess()));
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate, [&delegate] { delegate.showMainWindow(); });
    delegate.applicationWillFinishLaunching();
    delegate.window().show();
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
