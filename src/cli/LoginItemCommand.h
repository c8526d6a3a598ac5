#pragma once

#include "cli/Command.h"

// `login-item on|off|status`
class LoginItemCommand : public Command {
public:
    QString name() const override { return QStringLiteral("login-item"); }
    QStringList usage() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
    // The quorvex installed beside quorvex-cli (or in the build tree beside it); "" when none.
    static QString desktopProgram();
};
