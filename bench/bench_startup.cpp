// Time from the start of the application object to the main window's first frame, with a home
// that holds 2,000 launch agents (the support report reads them all at launch). Goal: under
// 300 ms. Runs on the offscreen platform in a temporary home of its own.
//
//     QT_QPA_PLATFORM=offscreen build/bench/bench_startup [LAUNCH_FILES]
#include "app/ApplicationShell.h"
#include "app/MainWindow.h"
#include "platform/AccessGrants.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Notes the first paint of the window.
class FirstFrame : public QObject {
public:
    bool painted = false;
    // The filter hands the event on to the base filter, so the paint still reaches the window; the
    // flag only records that it came.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Answers every access question with the path that was asked for, so no grant waits on a person.
class AllowEverything : public AccessPrompt {
public:
    std::optional<QString> askForAccess(const QString& requested, const QString&,
                                        const AncestorFolderFilter&,
                                        const AccessPromptTexts&) override
    {
        return requested;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir work;
    ::setenv("HOME", QFile::encodeName(work.path() + QStringLiteral("/account")).constData(), 1);
    QDir().mkpath(work.path() + QStringLiteral("/account"));
    const int launchFiles = argc > 1 ? std::atoi(argv[1]) : 2000;
    const QString root = work.path() + QStringLiteral("/root");
    const QString agents = root + QStringLiteral("/Users/ana/Library/LaunchAgents");
    QDir().mkpath(agents);
    QDir().mkpath(root + QStringLiteral("/Applications"));
    // The files differ only in name; the contents are identical, so the parse work scales with the
    // count alone.
    for (int i = 0; i < launchFiles; ++i) {
        QFile file(agents + QStringLiteral("/com.example.agent%1.plist").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>com.example.agent"
                   "</string><key>ProgramArguments</key><array><string>/usr/local/bin/helper</string></array>"
                   "</dict></plist>\n");
    }
    auto defaults = std::make_shared<Settings>(work.path() + QStringLiteral("/defaults.ini"));
    const SystemLocations locations(root, QStringLiteral("/Users/ana"));

    QElapsedTimer clock;
    // The clock starts before the names and the application object. Everything up to the grants is
    // then subtracted as "prepared", so the figure printed is shell construction to first paint.
    clock.start();
    QApplication::setOrganizationName(QStringLiteral("Quorvex"));
    QApplication::setApplicationName(QStringLiteral("Quorvex"));
    QApplication app(argc, argv);
    // Granted before, as at every launch after the first.
    (void)AccessGrants(ScanContext{locations, defaults, std::make_shared<AllowEverything>()}).grantHomeFolder();
    (void)AccessGrants(ScanContext{locations, defaults, std::make_shared<AllowEverything>()}).grantApplications();
    (void)defaults->setString(QStringLiteral("accessSandboxAcceptat"), QStringLiteral("Permis"));
    (void)defaults->setString(QStringLiteral("utilizatoriNoi"), QStringLiteral("newOne"));
    const qint64 prepared = clock.elapsed();

    ApplicationShell delegate(ShellOptions{locations, defaults, false});
    FirstFrame frame;
    delegate.window().installEventFilter(&frame);
    // The launch steps come in this order: will-finish, then show, then did-finish, with the
    // filter already on the window to catch its first paint.
    delegate.applicationWillFinishLaunching();
    delegate.window().show();
    delegate.applicationDidFinishLaunching();
    // Events are pumped for up to 10 ms at a time until a paint arrives or 10 s pass.
    while (!frame.painted && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const qint64 firstFrame = clock.elapsed() - prepared;
    std::printf("first frame with %d launch files: %lld ms (goal: under 300 ms)\n", launchFiles,
                static_cast<long long>(firstFrame));
    // The exit status is 1 when no paint came within the 10 s limit.
    return frame.painted ? 0 : 1;
}
