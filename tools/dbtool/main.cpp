// quorvex-dbtool: the database publisher's tool.
#include "DatabaseSetBuilder.h"

#include "base/FileContent.h"
#include "database/ContainerSealer.h"
#include "database/ViewWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const char* const usage = "usage:\n"
                          "  quorvex-dbtool seal --password P [--format 3|2] IN OUT\n"
                          "  quorvex-dbtool open --password P IN [OUT]\n"
                          "  quorvex-dbtool build-set SRC_DIR OUT_DIR\n"
                          "  quorvex-dbtool build-update SRC_DIR OUT.zip\n";

void err(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
}

int fail(const QString& problem)
{
    err(u"quorvex-dbtool: "_s + problem + u'\n');
    return 1;
}

int usageError(const QString& problem)
{
    err(u"quorvex-dbtool: "_s + problem + u'\n' + QString::fromUtf8(usage));
    return 2;
}

std::optional<QByteArray> readInput(const QString& path)
{
    QFile file(path);
    if (path == u"-"_s ? !file.open(stdin, QIODevice::ReadOnly) : !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

bool writeOut(const QString& path, const QByteArray& data)
{
    if (path.isEmpty() || path == u"-"_s) {
        return std::fwrite(data.constData(), 1, static_cast<size_t>(data.size()), stdout) ==
                   static_cast<size_t>(data.size()) &&
               std::fflush(stdout) == 0;
    }
    return FileContent::writeAtomically(path, data);
}

// Splits "--password P" and "--format N" from the plain arguments.
struct Options {
    QString password;
    bool hasPassword = false;
    int format = 3;
    QStringList rest;
};

std::optional<Options> parseOptions(QStringList arguments, QString* problem)
{
    Options options;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == u"--password"_s || argument == u"--format"_s) {
            if (arguments.isEmpty()) {
                *problem = argument + u" needs a value"_s;
                return std::nullopt;
            }
            const QString value = arguments.takeFirst();
            if (argument == u"--password"_s) {
                options.password = value;
                options.hasPassword = true;
            } else if (value == u"2"_s || value == u"3"_s) {
                options.format = value.toInt();
            } else {
                *problem = u"--format is 3 or 2"_s;
                return std::nullopt;
            }
        } else if (argument.startsWith(u"--"_s)) {
            *problem = u"unknown option '%1'"_s.arg(argument);
            return std::nullopt;
        } else {
            options.rest.append(argument);
        }
    }
    return options;
}

int seal(const Options& options)
{
    if (!options.hasPassword || options.rest.size() != 2) {
        return usageError(u"seal needs --password, IN and OUT"_s);
    }
    const std::optional<QByteArray> plaintext = readInput(options.rest.at(0));
    if (!plaintext) {
        return fail(u"cannot read %1"_s.arg(options.rest.at(0)));
    }
    const std::optional<QByteArray> sealed =
        ContainerSealer::seal(*plaintext, options.password, options.format);
    if (!sealed) {
        return fail(u"sealing failed"_s);
    }
    if (!writeOut(options.rest.at(1), *sealed)) {
        return fail(u"cannot write %1"_s.arg(options.rest.at(1)));
    }
    return 0;
}

int open(const Options& options)
{
    if (!options.hasPassword || options.rest.isEmpty() || options.rest.size() > 2) {
        return usageError(u"open needs --password and IN"_s);
    }
    const std::optional<QByteArray> container = readInput(options.rest.at(0));
    if (!container) {
        return fail(u"cannot read %1"_s.arg(options.rest.at(0)));
    }
    std::optional<RNCryptorError> error;
    const std::optional<QByteArray> plaintext =
        ViewWindowController::showWindow(container, options.password, &error);
    if (!plaintext) {
        err((error ? error->text() : u"Decryption failed"_s) + u'\n');
        return 1;
    }
    if (!writeOut(options.rest.size() == 2 ? options.rest.at(1) : QString(), *plaintext)) {
        return fail(u"cannot write %1"_s.arg(options.rest.value(1, u"standard output"_s)));
    }
    return 0;
}

int buildSet(const QStringList& arguments)
{
    if (arguments.size() != 2) {
        return usageError(u"build-set needs SRC_DIR and OUT_DIR"_s);
    }
    QString problem;
    const std::optional<QStringList> written =
        DatabaseSetBuilder::build(arguments.at(0), arguments.at(1), &problem);
    if (!written) {
        return fail(problem);
    }
    return 0;
}

int buildUpdate(const QStringList& arguments)
{
    if (arguments.size() != 2) {
        return usageError(u"build-update needs SRC_DIR and OUT.zip"_s);
    }
    QTemporaryDir set;
    QString problem;
    const std::optional<QStringList> written =
        set.isValid() ? DatabaseSetBuilder::build(arguments.at(0), set.path(), &problem) : std::nullopt;
    if (!written) {
        return fail(problem.isEmpty() ? u"cannot create a temporary folder"_s : problem);
    }
    // The main engine database is never replaced by an update.
    QStringList members;
    for (const QString& name : *written) {
        if (!name.startsWith(u"main."_s)) {
            members.append(name);
        }
    }
    if (members.isEmpty()) {
        return fail(u"%1 holds no database sources"_s.arg(arguments.at(0)));
    }
    const QString zip = QStandardPaths::findExecutable(u"zip"_s);
    if (zip.isEmpty()) {
        return fail(u"zip is not installed"_s);
    }
    const QString output = QFileInfo(arguments.at(1)).absoluteFilePath();
    QFile::remove(output);
    QProcess process;
    process.setWorkingDirectory(set.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(zip, QStringList{u"-q"_s, u"-X"_s, output} + members);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        return fail(u"zip failed: %1"_s.arg(QString::fromUtf8(process.readAll()).trimmed()));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.first() == u"--help"_s) {
        std::fputs(usage, arguments.isEmpty() ? stderr : stdout);
        return arguments.isEmpty() ? 2 : 0;
    }
    const QString command = arguments.takeFirst();
    if (command == u"build-set"_s) {
        return buildSet(arguments);
    }
    if (command == u"build-update"_s) {
        return buildUpdate(arguments);
    }
    if (command != u"seal"_s && command != u"open"_s) {
        return usageError(u"unknown command '%1'"_s.arg(command));
    }
    QString problem;
    const std::optional<Options> options = parseOptions(arguments, &problem);
    if (!options) {
        return usageError(problem);
    }
    return command == u"seal"_s ? seal(*options) : open(*options);
}
