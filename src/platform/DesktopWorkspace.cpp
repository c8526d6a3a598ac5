/*
 * Carries out desktop actions through the free desktop's services: showing a file in a file
 * manager over the session bus, opening a terminal, and opening links through xdg-open. Programs
 * are started with their standard streams on the null device. startOpener watches xdg-open in the
 * background, so a failure it reports after the action has already returned success reaches the
 * user through lateFailure. On macOS, openTerminal and openURL use the system's open command and
 * QDesktopServices instead.
 */
#include "platform/DesktopWorkspace.h"

#include "base/PathText.h"

#include <QDesktopServices>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

bool startDetached(const QString& program, const QStringList& arguments)
{
    // Started detached, the program outlives this object and is never waited for; the result says
    // only whether it launched.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

// The desktop's opener of files and links, from the search path ("" when there is none).
QString opener()
{
    return QStandardPaths::findExecutable(u"xdg-open"_s);
}

// Hands `argument` to the desktop's opener and waits for its word without holding the window:
// an opener that ends with an error (xdg-open exits 3 when no program for it is found) is told
// to `report` in the words of `failure` (given how it ended). False when it could not be started.
bool startOpener(const QString& xdgOpen, const QString& argument,
                 const std::function<QString(const QString& ended)>& failure, const Workspace::LateFailure& report)
{
    // The process has no parent: it deletes itself through deleteLater once finished, or is
    // deleted right here when it never starts.
    auto* process = new QProcess();
    process->setProgram(xdgOpen);
    process->setArguments({argument});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, failure, report](int status, QProcess::ExitStatus how) {
        // A crash or any nonzero status counts as failure; exit 3, for example, passes "ended with
        // status 3" to the failure wording.
        if ((how != QProcess::NormalExit || status != 0) && report) {
            report(failure(how == QProcess::NormalExit ? u"ended with status %1"_s.arg(status) : u"crashed"_s));
        }
        process->deleteLater();
    });
    process->start();
    // Blocks for up to five seconds, waiting only for the launch, not for the opener to end.
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    return true;
}

} // namespace

DesktopWorkspace::DesktopWorkspace(QString preferredTerminal, QDBusConnection bus)
    : preferredTerminal(std::move(preferredTerminal))
    , bus(std::move(bus))
{}

QString DesktopWorkspace::fileUrl(const QString& path)
{
    return u"file://"_s + QString::fromLatin1(PathText::toNative(path).toPercentEncoding("/"));
}

Result DesktopWorkspace::selectFile(const QString& path, const QString& /*rootPath*/)
{
    // The folder that holds the item, kept at "/" for a top-level entry: "/etc/hosts" gives
    // "/etc", "/hosts" gives "/".
    const QString parent = path.left(qMax<qsizetype>(1, path.lastIndexOf(u'/')));
    const QString xdgOpen = opener();
    const auto failure = [shown = PathText::forText(path)](const QString& ended) -> QString {
        return u"No file manager could show it: xdg-open "_s + ended + u". The item is at "_s + shown;
    };
    // The init-capture copies lateFailure now, so a handler set later does not reach this call's
    // fallback.
    const auto openParent = [parent, xdgOpen, failure, report = lateFailure] {
        return !xdgOpen.isEmpty() && startOpener(xdgOpen, parent, failure, report);
    };
    const Result noFileManager = Result::failure(
        u"No file manager could be asked to show it: none answers on the session bus and xdg-open is not "
        "installed. The item is at %1"_s.arg(PathText::forText(path)));
    // A file manager counts when it is running or the bus can start it on demand; both queries
    // block on the bus.
    const bool fileManager =
        bus.isConnected() && bus.interface() &&
        (bus.interface()->isServiceRegistered(u"org.freedesktop.FileManager1"_s).value() ||
         bus.interface()->activatableServiceNames().value().contains(u"org.freedesktop.FileManager1"_s));
    if (!fileManager) {
        return openParent() ? Result::success() : noFileManager;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    // ShowItems takes a list of file URIs and a startup id, left empty.
    call << QStringList{fileUrl(path)} << QString();
    // Asked without waiting: a file manager that is slow to start never holds the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    // An error reply or the 10-second timeout falls back to opening the parent folder; success was
    // already returned, so only a late report can tell of a failed fallback.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openParent](QDBusPendingCallWatcher* done) {
        if (done->isError()) {
            (void)openParent();
        }
        done->deleteLater();
    });
    return Result::success();
}

Result DesktopWorkspace::openTerminal()
{
#ifdef Q_OS_MACOS
    if (startDetached(u"/usr/bin/open"_s, {u"-a"_s, u"Terminal"_s})) {
        return Result::success();
    }
    return Result::failure(u"The Terminal application could not be opened."_s);
#else
    QStringList candidates{u"x-terminal-emulator"_s, u"gnome-terminal"_s, u"konsole"_s, u"xfce4-terminal"_s, u"xterm"_s};
    // The preferred terminal is tried before the built-in list; the first candidate found on the
    // search path that starts wins.
    if (!preferredTerminal.isEmpty()) {
        candidates.prepend(preferredTerminal);
    }
    for (const QString& candidate : std::as_const(candidates)) {
        const QString program = QStandardPaths::findExecutable(candidate);
        if (!program.isEmpty() && startDetached(program, {})) {
            return Result::success();
        }
    }
    return Result::failure(u"No terminal program was found. Install one, or name yours in the TERMINAL "
                           "environment variable."_s);
#endif
}

Result DesktopWorkspace::openURL(const QUrl& url)
{
    const QString what = url.scheme() == u"mailto"_s ? u"No mail program could be opened"_s
                                                     : u"No web browser could be opened"_s;
#ifdef Q_OS_MACOS
    if (QDesktopServices::openUrl(url)) {
        return Result::success();
    }
    return Result::failure(what + u'.');
#else
    // The desktop's opener, which picks the program the user chose for such links.
    const QString xdgOpen = opener();
    if (xdgOpen.isEmpty()) {
        return Result::failure(what + u": xdg-open is not installed. Install xdg-utils, or open %1 yourself."_s.arg(
                                          url.scheme() == u"mailto"_s ? url.path() : url.toString()));
    }
    // For a mailto link only the address is shown to the user, while xdg-open gets the whole fully
    // encoded URL.
    const QString address = url.scheme() == u"mailto"_s ? url.path() : url.toString();
    const auto failure = [what, address](const QString& ended) -> QString {
        return what + u": xdg-open "_s + ended + u". Open "_s + address + u" yourself."_s;
    };
    if (!startOpener(xdgOpen, url.toString(QUrl::FullyEncoded), failure, lateFailure)) {
        return Result::failure(what + u": xdg-open could not be started."_s);
    }
    return Result::success();
#endif
}
