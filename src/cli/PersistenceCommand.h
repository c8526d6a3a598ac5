#pragma once

#include "cli/Command.h"

// `persistence [--json] [--unsigned-only]`: every item the scanned system starts on its own, the
// program each starts and who signed it.
class PersistenceCommand : public Command {
public:
    QString name() const override { return QStringLiteral("persistence"); }
    QStringList usage() const override;
    QList<QCommandLineOption> options() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
