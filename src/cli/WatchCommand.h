#pragma once

#include "cli/Command.h"

// `watch`: live detection in the foreground, one line per reported path, until Ctrl-C.
class WatchCommand : public Command {
public:
    QString name() const override { return QStringLiteral("watch"); }
    QStringList usage() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
