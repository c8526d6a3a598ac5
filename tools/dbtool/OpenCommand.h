#pragma once

#include "DbToolCommand.h"

// `open --password P IN [OUT]`: the plaintext of a container; nothing written when it fails.
class OpenCommand : public DbToolCommand {
public:
    QString name() const override { return QStringLiteral("open"); }
    QString usage() const override;
    QList<QCommandLineOption> options() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser, CliIO& io,
                QString* usageProblem) override;
};
