#pragma once

#include "cli/Command.h"

// `quarantine list|restore|delete|purge`: what removal kept, brought back or let go for good.
class QuarantineCommand : public Command {
public:
    QString name() const override { return QStringLiteral("quarantine"); }
    QStringList usage() const override;
    QList<QCommandLineOption> options() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
