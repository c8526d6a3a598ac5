#pragma once

#include "cli/Command.h"

// `history [--json] [--limit N]` and `history show ID [--json]`: the scans recorded, newest
// first, and one with its detections and what became of them.
class HistoryCommand : public Command {
public:
    QString name() const override { return QStringLiteral("history"); }
    QStringList usage() const override;
    QList<QCommandLineOption> options() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
