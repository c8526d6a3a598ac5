#include "scan/EngineProcess.h"

#include "platform/ShippedData.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Standard error kept for the message of a failed run.
constexpr qsizetype errorLimit = 64 * 1024;

} // namespace

EngineProcess::EngineProcess(QObject* parent)
    : QObject(parent)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    connect(&process, &QProcess::readyReadStandardOutput, this, &EngineProcess::drain);
    connect(&process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray more = process.readAllStandardError();
        errors.append(more.left(qMax<qsizetype>(0, errorLimit - errors.size())));
    });
    connect(&process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        // What is still in the pipe comes first: the end of output is never lost.
        drain();
        // A crash or an error status is always a problem, said or not.
        const QString said = QString::fromUtf8(errors).trimmed();
        QString problem;
        if (status == QProcess::CrashExit) {
            problem = u"the engine was killed"_s + (said.isEmpty() ? QString() : u": "_s + said);
        } else if (exitCode >= 2) {
            problem = said.isEmpty() ? u"the engine ended with status %1"_s.arg(exitCode) : said;
        }
        finish(status == QProcess::CrashExit ? -1 : exitCode, problem);
    });
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            finish(notStarted, u"The scan engine could not be started: "_s + process.errorString());
        }
    });
}

EngineProcess::~EngineProcess()
{
    process.disconnect(this);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
}

QString EngineProcess::executable(const QString& chosen, const ShippedData& shipped)
{
    if (!chosen.isEmpty()) {
        return QFileInfo(chosen).isExecutable() ? chosen : QString();
    }
    const QString beside = shipped.pathForResource(u"clamscan"_s, QString());
    if (!beside.isEmpty() && QFileInfo(beside).isExecutable()) {
        return beside;
    }
    return QStandardPaths::findExecutable(u"clamscan"_s);
}

std::optional<qint64> EngineProcess::parseSize(const QString& text)
{
    static const QRegularExpression shape(u"^([0-9]{1,10})([KkMmGg]?)$"_s);
    const QRegularExpressionMatch match = shape.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    qint64 size = match.captured(1).toLongLong();
    const QString unit = match.captured(2).toUpper();
    size <<= unit == u"K"_s ? 10 : unit == u"M"_s ? 20 : unit == u"G"_s ? 30 : 0;
    if (size < 1024 || size > largestSizeLimit) {
        return std::nullopt;
    }
    return size;
}

QStringList EngineProcess::arguments(const QString& workFolder, const QString& signatureFolder,
                                     const QString& secondSignatureFolder, const QString& target, qint64 sizeLimit)
{
    QStringList arguments{
        u"--max-filesize=%1K"_s.arg((sizeLimit + 1023) / 1024),
        // A file it does not read whole (too large, nested too deep, out of time) is named as
        // such, never passed over as clean.
        u"--alert-exceeds-max=yes"_s,
        u"--scan-archive=yes"_s,
        u"--max-dir-recursion=20"_s,
        u"--no-summary"_s,
        u"-r"_s,
        // Its output is a line per item: an item whose path holds a line break could make a line
        // that names another item, so no such item is given to it (the scan names them instead).
        u"--exclude=\n"_s,
        u"--exclude-dir=\n"_s,
        u"--tempdir"_s,
        workFolder,
        u"--exclude="_s + excludedPattern(),
        u"-d"_s,
        signatureFolder,
    };
    if (!secondSignatureFolder.isEmpty()) {
        arguments << u"-d"_s << secondSignatureFolder;
    }
    arguments << target;
    return arguments;
}

QString EngineProcess::excludedPattern()
{
    return u"\\.(jpg|jpeg|png|gif|mp3|ogg|ogm|mp4|avi|mkv|m4a|flac|plist|ttf|txt|icns|xpc|xml|psd|mov|.DS_Store|"
           "xib|nib|json|strings|xml|itxib|otf|raw|dng|crw|cr2|arw|raf|gpr|3fr|mrw|rwl|nef|nrw|orf|rw2|pef|srw|x3f|qt|"
           "mpg|wav|aiff|aac|wma|flac|ogg|ogm|caf|svg|emlx|mbox|eml)$"_s;
}

QString EngineProcess::systemSignatureFolder()
{
    const QString folder = u"/var/lib/clamav"_s;
    const QDir signatures(folder);
    const auto has = [&signatures](const QString& name) {
        return signatures.exists(name + u".cvd"_s) || signatures.exists(name + u".cld"_s);
    };
    return has(u"main"_s) && has(u"daily"_s) ? folder : QString();
}

void EngineProcess::start(const QString& program, const QStringList& arguments)
{
    endReported = false;
    errors.clear();
    if (program.isEmpty()) {
        // Reported from the event loop, as every other end is.
        QTimer::singleShot(0, this, [this] {
            finish(notStarted, u"The scan engine could not be started: clamscan was not found (Debian: apt-get install "
                       "clamav; or set QUORVEX_CLAMSCAN)"_s);
        });
        return;
    }
    process.start(program, arguments, QIODevice::ReadOnly);
}

void EngineProcess::stop()
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    QTimer::singleShot(2000, this, [this] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
        }
    });
}

void EngineProcess::drain()
{
    const QByteArray chunk = process.readAllStandardOutput();
    if (!chunk.isEmpty() && !endReported) {
        emit output(chunk);
    }
}

void EngineProcess::finish(int exitCode, const QString& problem)
{
    if (endReported) {
        return;
    }
    endReported = true;
    emit ended(exitCode, problem);
}
