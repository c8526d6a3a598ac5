/*
 * Declares the `clean-browser` command, which resets one browser of the scanned user after an
 * optional confirmation.
 */
#pragma once

#include "cli/Command.h"

// `clean-browser firefox|chrome|safari [--yes]`
class CleanBrowserCommand : public Command {
public:
    QString name() const override { return QStringLiteral("clean-browser"); }
    QStringList usage() const override;
    QList<QCommandLineOption> options() const override;
    int execute(const QStringList& arguments, const QCommandLineParser& parser,
                CliEnvironment& environment) override;
};
