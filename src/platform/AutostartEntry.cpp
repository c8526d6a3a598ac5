/*
 * Manages one XDG autostart desktop entry under the given configuration folder. isLoginItem reads
 * the file, addToLoginItems writes it atomically, and removeFromLoginItems deletes it only after
 * isLoginItem confirms that its Exec line starts this program.
 */
#include "platform/AutostartEntry.h"

#include "base/FileContent.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

AutostartEntry::AutostartEntry(QString executable, QString configFolder)
    : program(std::move(executable))
    , configFolder(std::move(configFolder))
{}

QString AutostartEntry::entryPath() const
{
    return configFolder + u"/autostart/quorvex.desktop"_s;
}

QString AutostartEntry::execValue(const QString& path)
{
    // The desktop entry's rules: "%" is doubled; inside double quotes " ` $ and \ take a
    // backslash; then the value's own escape rule doubles every backslash.
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c == u'%' ? u"%%"_s : QString(c);
    }
    QString value = u'"' + quoted + u'"';
    // Example: the path /opt/Q"x% becomes "/opt/Q\"x%%" after quoting, then "/opt/Q\\"x%%" once
    // that backslash is doubled.
    return value.replace(u"\\"_s, u"\\\\"_s);
}

bool AutostartEntry::isLoginItem() const
{
    const std::optional<QByteArray> entry = FileContent::readAll(entryPath());
    if (!entry) {
        return false;
    }
    for (const QByteArray& line : entry->split('\n')) {
        if (line.startsWith("Exec=")) {
            // Only the first Exec line counts; it is compared, after trimming, with the same
            // quoting addToLoginItems writes.
            return QString::fromUtf8(line.mid(5)).trimmed() == execValue(program);
        }
    }
    return false;
}

Result AutostartEntry::addToLoginItems() const
{
    // The parent folders are made first, since writing into a missing folder fails.
    if (!QDir().mkpath(QFileInfo(entryPath()).path())) {
        return Result::failure(u"the autostart folder could not be made"_s);
    }
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Quorvex\nComment=Anti-malware scanner\nExec=" +
                             execValue(program).toUtf8() + "\nIcon=" QUORVEX_APP_ID "\nX-GNOME-Autostart-enabled=true\n";
    return FileContent::writeAtomically(entryPath(), entry);
}

Result AutostartEntry::removeFromLoginItems() const
{
    // A missing entry, or one that starts another program, counts as already removed.
    if (!isLoginItem()) {
        return Result::success();
    }
    return QFile::remove(entryPath()) ? Result::success() : Result::failure(u"the autostart entry could not be removed"_s);
}
