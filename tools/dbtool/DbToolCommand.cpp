#include "DbToolCommand.h"

#include "base/FileContent.h"
#include "terminal/CliIO.h"

#include <unistd.h>

using namespace Qt::StringLiterals;

std::optional<QByteArray> DbToolCommand::readInput(const QString& path, QString* problem)
{
    // Regular files only, or standard input, and never more than the largest database: a device
    // or a pipe in a file's place would never end or never start.
    if (path == u"-"_s) {
        return FileContent::readStream(STDIN_FILENO, u"standard input"_s, problem);
    }
    return FileContent::readAll(path, problem);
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
    // A device or a pipe named as the output is written into, never replaced by a file.
    const Result written = FileContent::writeUserFile(path, data);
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
