/*
 * Implements the open command: reads a container from IN or standard input, decrypts it with the
 * given password, and writes the plaintext to OUT or standard output.
 */
#include "OpenCommand.h"

#include "DbToolOptions.h"
#include "terminal/CliIO.h"
#include "database/ContainerReader.h"

using namespace Qt::StringLiterals;

QString OpenCommand::usage() const
{
    return u"open --password P IN [OUT]"_s;
}

QList<QCommandLineOption> OpenCommand::options() const
{
    return {DbToolOptions::password()};
}

int OpenCommand::execute(const QStringList& arguments, const QCommandLineParser& parser, CliIO& io,
                         QString* usageProblem)
{
    // Exactly IN, or IN and OUT, with --password present; anything else goes back to main as a
    // usage problem.
    if (!parser.isSet(DbToolOptions::password()) || arguments.isEmpty() || arguments.size() > 2) {
        *usageProblem = u"open needs --password and IN"_s;
        return DbToolUsage;
    }
    QString problem;
    const std::optional<QByteArray> container = readInput(arguments.at(0), &problem);
    if (!container) {
        return fail(io, problem);
    }
    std::optional<RNCryptorError> error;
    const std::optional<QByteArray> plaintext =
        ContainerReader::decrypt(container, parser.value(DbToolOptions::password()), &error);
    if (!plaintext) {
        // Decryption errors are printed without the program prefix that fail adds; with no error
        // object a generic text is printed instead.
        io.err((error ? error->text() : u"Decryption failed"_s) + u'\n');
        return DbToolFailed;
    }
    // arguments.value(1) is empty when OUT is absent, which writeOutput takes as standard output;
    // a failed decryption has already returned, so nothing is written then.
    if (!writeOutput(arguments.value(1), *plaintext, io, &problem)) {
        return fail(io, problem);
    }
    return DbToolOk;
}
