/*
 * Implements the seal command: checks the format choice, reads plaintext from IN or standard
 * input, seals it with the password in container version 3 or 2, and writes it to OUT.
 */
#include "SealCommand.h"

#include "DbToolOptions.h"
#include "database/ContainerSealer.h"

using namespace Qt::StringLiterals;

QString SealCommand::usage() const
{
    return u"seal --password P [--format 3|2] IN OUT"_s;
}

QList<QCommandLineOption> SealCommand::options() const
{
    return {DbToolOptions::password(), DbToolOptions::format()};
}

int SealCommand::execute(const QStringList& arguments, const QCommandLineParser& parser, CliIO& io,
                         QString* usageProblem)
{
    // Unlike open, both IN and OUT are required here, though either may still be "-" for standard
    // input or output.
    if (!parser.isSet(DbToolOptions::password()) || arguments.size() != 2) {
        *usageProblem = u"seal needs --password, IN and OUT"_s;
        return DbToolUsage;
    }
    // Version 3 unless --format gives exactly "2" or "3"; values such as "03" or " 3" fail the
    // string comparison, so toInt only ever sees one of those two.
    int format = 3;
    if (parser.isSet(DbToolOptions::format())) {
        const QString value = parser.value(DbToolOptions::format());
        if (value != u"2"_s && value != u"3"_s) {
            *usageProblem = u"--format is 3 or 2"_s;
            return DbToolUsage;
        }
        format = value.toInt();
    }
    QString problem;
    const std::optional<QByteArray> plaintext = readInput(arguments.at(0), &problem);
    if (!plaintext) {
        return fail(io, problem);
    }
    const std::optional<QByteArray> sealed =
        ContainerSealer::seal(*plaintext, parser.value(DbToolOptions::password()), format);
    if (!sealed) {
        // ContainerSealer gives no reason, so only a fixed message is printed.
        return fail(io, u"sealing failed"_s);
    }
    if (!writeOutput(arguments.at(1), *sealed, io, &problem)) {
        return fail(io, problem);
    }
    return DbToolOk;
}
