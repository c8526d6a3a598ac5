#pragma once

#include "cli/Command.h"

// `cache clear`: empties the account's kept verdicts, so that the next scans read every file.
class CacheCommand : public Command {
public:
    QString name() const override { return QStringLiteral("cache"); }
    QStringList usage() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
