#include "terminal/CliIO.h"
#include "cli/CommandLine.h"

#include <QCoreApplication>

#include <csignal>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A closed pipe on standard output is a failed write to report, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication::setOrganizationName(u"Quorvex"_s);
    QCoreApplication::setApplicationName(u"Quorvex"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEX_VERSION));

    CliIO io;
    // The one place the environment is read.
    CommandLine commandLine(Environment::fromProcess());
    return commandLine.run(QCoreApplication::arguments(), io);
}
