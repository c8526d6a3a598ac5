#pragma once

#include "DbToolCommand.h"

// `build-update SRC_DIR OUT.zip`: an update archive, everything of the set but the main engine
// database.
class BuildUpdateCommand : public DbToolCommand {
public:
    QString name() const override { return QStringLiteral("build-update"); }
    QString usage() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser, CliIO& io,
                QString* usageProblem) override;
};
