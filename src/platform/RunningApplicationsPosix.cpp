#include "platform/RunningApplications.h"

#include <QFileInfo>
#include <QProcess>

using namespace Qt::StringLiterals;

// Where there is no /proc (macOS, the BSDs): what ps lists, its command being the program's path.
QList<RunningApplications::Application> RunningApplications::runningApplications(const SystemLocations& locations)
{
    QList<Application> running;
    if (locations.root() != u"/"_s) {
        return running;
    }
    QProcess ps;
    ps.start(u"ps"_s, {u"-ax"_s, u"-o"_s, u"comm="_s});
    if (!ps.waitForFinished(10000) || ps.exitStatus() != QProcess::NormalExit) {
        return running;
    }
    for (const QByteArray& line : ps.readAllStandardOutput().split('\n')) {
        const QString program = QString::fromLocal8Bit(line.trimmed());
        if (!program.isEmpty()) {
            running.append(Application{QFileInfo(program).fileName(), program});
        }
    }
    return running;
}
