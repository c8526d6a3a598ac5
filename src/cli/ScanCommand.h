#pragma once

#include "cli/Command.h"

// `scan quick [--rules FILE.xml] [--no-update] [--json]`
class ScanCommand : public Command {
public:
    QString name() const override { return QStringLiteral("scan"); }
    QString usage() const override;
    int execute(const QStringList& arguments) override;
};
