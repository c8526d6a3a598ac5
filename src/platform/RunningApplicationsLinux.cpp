/*
 * Lists this machine's processes from /proc, each numeric entry giving a name from its comm file
 * and an executable from its exe link; under any other system root the list is empty and /proc is
 * not read.
 */
#include "platform/RunningApplications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QList<RunningApplications::Application> RunningApplications::runningApplications(const SystemLocations& locations)
{
    QList<Application> running;
    if (locations.root() != u"/"_s) {
        return running;
    }
    const QStringList processes = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : processes) {
        bool number = false;
        // Entries such as self or sys are not processes and are skipped.
        pid.toLongLong(&number);
        if (!number) {
            continue;
        }
        QFile comm(u"/proc/"_s + pid + u"/comm"_s);
        if (!comm.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        // The executable is empty when the exe link cannot be read.
        running.append(Application{name, QFileInfo(u"/proc/"_s + pid + u"/exe"_s).symLinkTarget()});
    }
    return running;
}
