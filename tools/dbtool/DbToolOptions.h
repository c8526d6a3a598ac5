/*
 * Builds the options that more than one command registers; each call returns a new option object,
 * and commands look them up in the parser by these same names.
 */
#pragma once

#include <QCommandLineOption>

// Options shared by the commands of quorvex-dbtool.
namespace DbToolOptions {

inline QCommandLineOption password()
{
    return QCommandLineOption(QStringLiteral("password"), QStringLiteral("The container's password."),
                              QStringLiteral("P"));
}

inline QCommandLineOption format()
{
    return QCommandLineOption(QStringLiteral("format"), QStringLiteral("The container version: 3 (default) or 2."),
                              QStringLiteral("3|2"));
}

} // namespace DbToolOptions
