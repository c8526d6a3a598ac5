#pragma once

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class CliIO;

// Exit statuses of quorvex-dbtool.
enum DbToolStatus : int { DbToolOk = 0, DbToolFailed = 1, DbToolUsage = 2 };

// One command of quorvex-dbtool.
class DbToolCommand {
public:
    DbToolCommand() = default;
    virtual ~DbToolCommand() = default;
    DbToolCommand(const DbToolCommand&) = delete;
    DbToolCommand& operator=(const DbToolCommand&) = delete;

    virtual QString name() const = 0;
    // The usage line, without the program name.
    virtual QString usage() const = 0;
    virtual QList<QCommandLineOption> options() const { return {}; }
    // Runs with the arguments after its name; returns the exit status. A usage problem is put
    // into `usageProblem` with DbToolUsage returned.
    virtual int execute(const QStringList& arguments, const QCommandLineParser& parser, CliIO& io,
                        QString* usageProblem) = 0;

protected:
    // The bytes of `path`, or of standard input for "-"; nothing and the reason on failure.
    static std::optional<QByteArray> readInput(const QString& path, QString* problem);
    // Writes `data` to `path` atomically, or to standard output for "" and "-".
    static bool writeOutput(const QString& path, const QByteArray& data, CliIO& io, QString* problem);
    // Prints "quorvex-dbtool: <problem>" and returns DbToolFailed.
    static int fail(CliIO& io, const QString& problem);
};
