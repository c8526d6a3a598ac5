#pragma once

#include "cli/Command.h"

// `allow add|remove|list`: the detections the user says are fine, which no scan reports again
// while the item stays as it was.
class AllowCommand : public Command {
public:
    QString name() const override { return QStringLiteral("allow"); }
    QStringList usage() const override;
    QList<QCommandLineOption> options() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
