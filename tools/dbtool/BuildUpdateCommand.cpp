#include "BuildUpdateCommand.h"

#include "DatabaseSetBuilder.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

QString BuildUpdateCommand::usage() const
{
    return u"build-update SRC_DIR OUT.zip"_s;
}

int BuildUpdateCommand::execute(const QStringList& arguments, const QCommandLineParser& /*parser*/, CliIO& io,
                                QString* usageProblem)
{
    if (arguments.size() != 2) {
        *usageProblem = u"build-update needs SRC_DIR and OUT.zip"_s;
        return DbToolUsage;
    }
    QTemporaryDir set;
    QString problem;
    const std::optional<QStringList> written =
        set.isValid() ? DatabaseSetBuilder::build(arguments.at(0), set.path(), &problem) : std::nullopt;
    if (!written) {
        return fail(io, problem.isEmpty() ? u"cannot create a temporary folder"_s : problem);
    }
    // The main engine database is never replaced by an update.
    QStringList members;
    for (const QString& name : *written) {
        if (!name.startsWith(u"main."_s)) {
            members.append(name);
        }
    }
    if (members.isEmpty()) {
        return fail(io, u"%1 holds no database sources"_s.arg(arguments.at(0)));
    }
    const QString zip = QStandardPaths::findExecutable(u"zip"_s);
    if (zip.isEmpty()) {
        return fail(io, u"zip is not installed"_s);
    }
    // Built beside the set, then written out by the rule every output of this tool follows: a
    // file is replaced atomically, a device or a pipe is written into and never removed.
    const QString built = set.filePath(u"update.zip"_s);
    QProcess process;
    process.setWorkingDirectory(set.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(zip, QStringList{u"-q"_s, u"-X"_s, built} + members);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return fail(io, u"zip failed: %1"_s.arg(QString::fromUtf8(process.readAll()).trimmed()));
    }
    const std::optional<QByteArray> archive = readInput(built, &problem);
    if (!archive) {
        return fail(io, problem);
    }
    if (!writeOutput(arguments.at(1), *archive, io, &problem)) {
        return fail(io, problem);
    }
    return DbToolOk;
}
