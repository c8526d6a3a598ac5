#pragma once

#include "cli/Command.h"

// `grant home|applications|whole`: records access to a folder for later runs.
class GrantCommand : public Command {
public:
    QString name() const override { return QStringLiteral("grant"); }
    QStringList usage() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
