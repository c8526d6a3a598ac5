#pragma once

#include "cli/Command.h"

// `update`: the user-started database update, its status texts as they change.
class UpdateCommand : public Command {
public:
    QString name() const override { return QStringLiteral("update"); }
    QStringList usage() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
