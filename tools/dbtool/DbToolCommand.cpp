#include "DbToolCommand.h"

#include "base/FileContent.h"
#include "cli/CliIO.h"

#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;

std::optional<QByteArray> DbToolCommand::readInput(const QString& path, QString* problem)
{
    if (path != u"-"_s) {
        return FileContent::readAll(path, problem);
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        *problem = u"cannot read standard input: %1"_s.arg(input.errorString());
        return std::nullopt;
    }
    return input.readAll();
}

bool DbToolCommand::writeOutput(const QString& path, const QByteArray& data, CliIO& io, QString* problem)
{
    if (path.isEmpty() || path == u"-"_s) {
        io.outBytes(data);
        if (io.outputFailed()) {
            *problem = u"cannot write to standard output"_s;
            return false;
        }
        return true;
    }
    const Result written = FileContent::writeAtomically(path, data);
    if (!written) {
        *problem = written.reason();
    }
    return written.ok();
}

int DbToolCommand::fail(CliIO& io, const QString& problem)
{
    io.err(u"quorvex-dbtool: "_s + problem + u'\n');
    return DbToolFailed;
}
