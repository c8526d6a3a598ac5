#pragma once

#include "cli/Command.h"

struct ScanOutcome;

// `scan quick [--rules FILE.xml] [--no-update] [--json] [--remove] [--yes] [--export FILE]`
class ScanCommand : public Command {
public:
    QString name() const override { return QStringLiteral("scan"); }
    QStringList usage() const override;
    QList<QCommandLineOption> options() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;

    // The exit status of a scan that ended with `outcome`.
    static int exitStatusOf(const ScanOutcome& outcome);
};
