#pragma once

#include "DbToolCommand.h"

// `seal --password P [--format 3|2] IN OUT`: writes a container with fresh salts and IV.
class SealCommand : public DbToolCommand {
public:
    QString name() const override { return QStringLiteral("seal"); }
    QString usage() const override;
    QList<QCommandLineOption> options() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser, CliIO& io,
                QString* usageProblem) override;
};
