#pragma once

#include "cli/Command.h"

// `schedule quick|full DIR daily|weekly [--at HH:MM]`, `schedule off`, `schedule status`: the
// scan the system's scheduler runs for the account, and what its last run did.
class ScheduleCommand : public Command {
public:
    QString name() const override { return QStringLiteral("schedule"); }
    QStringList usage() const override;
    QList<QCommandLineOption> options() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
