/*
 * Runs build-set by passing its two arguments to DatabaseSetBuilder and turning any problem it
 * reports into a failure message.
 */
#include "BuildSetCommand.h"

#include "DatabaseSetBuilder.h"

using namespace Qt::StringLiterals;

QString BuildSetCommand::usage() const
{
    return u"build-set SRC_DIR OUT_DIR"_s;
}

int BuildSetCommand::execute(const QStringList& arguments, const QCommandLineParser& /*parser*/, CliIO& io,
                             QString* usageProblem)
{
    // A wrong argument count fills usageProblem and returns DbToolUsage, leaving the reporting to
    // the caller.
    if (arguments.size() != 2) {
        *usageProblem = u"build-set needs SRC_DIR and OUT_DIR"_s;
        return DbToolUsage;
    }
    QString problem;
    if (!DatabaseSetBuilder::build(arguments.at(0), arguments.at(1), &problem)) {
        return fail(io, problem);
    }
    return DbToolOk;
}
