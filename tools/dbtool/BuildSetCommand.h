#pragma once

#include "DbToolCommand.h"

// `build-set SRC_DIR OUT_DIR`: the whole shipped database set.
class BuildSetCommand : public DbToolCommand {
public:
    QString name() const override { return QStringLiteral("build-set"); }
    QString usage() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser, CliIO& io,
                QString* usageProblem) override;
};
