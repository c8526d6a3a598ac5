#pragma once

#include "cli/Command.h"

// `engine start|stop|status [--json]`: the account's engine kept loaded (clamd), for scripts.
class EngineCommand : public Command {
public:
    QString name() const override { return QStringLiteral("engine"); }
    QStringList usage() const override;
    QList<QCommandLineOption> options() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
