#include "platform/DesktopWorkspace.h"

#include "base/PathText.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

void startDetached(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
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

void DesktopWorkspace::selectFile(const QString& path, const QString& /*rootPath*/)
{
    const QString parent = path.left(qMax<qsizetype>(1, path.lastIndexOf(u'/')));
    const auto openParent = [parent] { startDetached(u"xdg-open"_s, {parent}); };
    if (!bus.isConnected()) {
        openParent();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{fileUrl(path)} << QString();
    // Asked without waiting: a file manager that is slow to start never holds the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openParent](QDBusPendingCallWatcher* done) {
        if (done->isError()) {
            openParent();
        }
        done->deleteLater();
    });
}

void DesktopWorkspace::openTerminal()
{
#ifdef Q_OS_MACOS
    startDetached(u"/bin/sh"_s, {u"-c"_s, u"open -a Terminal"_s});
#else
    QStringList candidates{u"x-terminal-emulator"_s, u"gnome-terminal"_s, u"konsole"_s, u"xfce4-terminal"_s, u"xterm"_s};
    if (!preferredTerminal.isEmpty()) {
        candidates.prepend(preferredTerminal);
    }
    for (const QString& candidate : std::as_const(candidates)) {
        const QString program = QStandardPaths::findExecutable(candidate);
        if (!program.isEmpty()) {
            startDetached(program, {});
            return;
        }
    }
#endif
}

void DesktopWorkspace::openURL(const QUrl& url)
{
    // The desktop services need the GUI; without it the opener is asked directly.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QDesktopServices::openUrl(url);
    } else {
        startDetached(u"xdg-open"_s, {url.toString(QUrl::FullyEncoded)});
    }
}
