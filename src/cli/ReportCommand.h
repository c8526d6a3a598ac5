#pragma once

#include "cli/Command.h"

// `report [--stdout]`: the support report, written now to Documents, or printed.
class ReportCommand : public Command {
public:
    QString name() const override { return QStringLiteral("report"); }
    QStringList usage() const override;
    QList<QCommandLineOption> options() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
