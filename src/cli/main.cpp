#include "cli/CliIO.h"
#include "cli/CommandLine.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Quorvex"_s);
    QCoreApplication::setApplicationName(u"Quorvex"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEX_VERSION));

    CliIO io;
    CommandLine commandLine;
    return commandLine.run(QCoreApplication::arguments(), io);
}
