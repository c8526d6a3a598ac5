#include "app/ApplicationShell.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "terminal/InterruptWatcher.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

namespace {

QtMessageHandler qtHandler = nullptr;

// Qt's platform start looks for the session's runtime folder and complains on every start where
// none was set (su, ssh, cron, a container). The window finds its own place for what it keeps
// there, so that one complaint is left out; everything else goes on as Qt would say it.
void withoutRuntimeFolderComplaint(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        return;
    }
    if (qtHandler) {
        qtHandler(type, context, message);
    }
}

} // namespace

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
    qtHandler = qInstallMessageHandler(withoutRuntimeFolderComplaint);
    QApplication app(argc, argv);

    // The one place the environment is read.
    const Environment environment = Environment::fromProcess();

    // A second start brings the running instance's window back and ends.
    // Its socket is in the account's runtime folder, else (no session set one) in its own data
    // folder: both are the account's alone.
    QString socketFolder = environment.runtimeFolder;
    if (socketFolder.isEmpty()) {
        socketFolder = environment.applicationDataFolder;
        QDir().mkpath(socketFolder);
    }
    SingleInstance instance(SingleInstance::nameIn(socketFolder));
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
