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
    const QString parent = path.left(qMax<qsizetype>(1, path.lastIndexOf(u'/')));
    const QString xdgOpen = opener();
    const auto openParent = [parent, xdgOpen] { return !xdgOpen.isEmpty() && startDetached(xdgOpen, {parent}); };
    const Result noFileManager = Result::failure(
        u"No file manager could be asked to show it: none answers on the session bus and xdg-open is not "
        "installed. The item is at %1"_s.arg(PathText::forText(path)));
    const bool fileManager =
        bus.isConnected() && bus.interface() &&
        (bus.interface()->isServiceRegistered(u"org.freedesktop.FileManager1"_s).value() ||
         bus.interface()->activatableServiceNames().value().contains(u"org.freedesktop.FileManager1"_s));
    if (!fileManager) {
        return openParent() ? Result::success() : noFileManager;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{fileUrl(path)} << QString();
    // Asked without waiting: a file manager that is slow to start never holds the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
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
    if (!startDetached(xdgOpen, {url.toString(QUrl::FullyEncoded)})) {
        return Result::failure(what + u": xdg-open could not be started."_s);
    }
    return Result::success();
#endif
}
