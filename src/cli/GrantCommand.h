#pragma once

#include "cli/Command.h"

// `grant home|applications|whole`
class GrantCommand : public Command {
public:
    QString name() const override { return QStringLiteral("grant"); }
    QString usage() const override;
    int execute(const QStringList& arguments) override;
};
