/*
 * Runs the report command. It refuses any argument and gathers the support report through a scan
 * context whose access prompt talks on the terminal. It then either prints the gathered lines or
 * writes the report file and prints that file's path. A failed write, or standard output that did
 * not take the text, ends with ExitError.
 */
#include "cli/ReportCommand.h"

#include "report/SupportReport.h"
#include "terminal/CliIO.h"
#include "cli/TerminalAccessPrompt.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

const QCommandLineOption stdoutOption(u"stdout"_s, u"Print the report instead of writing it."_s);

} // namespace

QStringList ReportCommand::usage() const
{
    return {u"report [--stdout]"_s};
}

QList<QCommandLineOption> ReportCommand::options() const
{
    return {stdoutOption};
}

int ReportCommand::execute(const QStringList& arguments, const QCommandLineParser& parser, CliEnvironment& environment)
{
    CliIO& io = environment.io;
    if (!arguments.isEmpty()) {
        io.err(u"quorvex-cli: report: unexpected '%1'\nusage: quorvex-cli [global options] report [--stdout]\n"_s.arg(
            arguments.first()));
        return ExitError;
    }
    const bool allowAccess = environment.allowAccess;
    SupportReport report(environment.scanContext(std::make_shared<TerminalAccessPrompt>(io, allowAccess, !allowAccess)));
    const QString text = report.gatherNow().join(u'\n');
    if (parser.isSet(stdoutOption)) {
        io.out(text);
        // With --stdout nothing is written to a file; success depends only on standard output
        // having taken the whole text.
        return io.outputFailed() ? ExitError : ExitClean;
    }
    if (const Result written = report.write(); !written) {
        io.err(u"quorvex-cli: report: %1 could not be written: %2\n"_s.arg(report.reportFile(), written.reason()));
        return ExitError;
    }
    // Only the path goes to standard output, so a script can read where the report was written.
    io.out(report.reportFile() + u'\n');
    return ExitClean;
}
