#pragma once

#include "platform/ShippedData.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <optional>

// One run of the external engine (clamscan): its standard output handed on as it arrives, on
// the main thread's event loop, always to its very end, and its end reported exactly once,
// whichever of "data available" and "process ended" comes first. Its standard error is kept
// (bounded) for the error it may explain. Stopping terminates the engine at once (killed if it
// does not go within two seconds); destroying the object ends a running engine.
class EngineProcess : public QObject {
    Q_OBJECT

public:
    explicit EngineProcess(QObject* parent = nullptr);
    ~EngineProcess() override;

    // `chosen` when given (the environment's choice), else a clamscan in the data folder, else
    // clamscan on the PATH; "" when there is none.
    static QString executable(const QString& chosen, const ShippedData& shipped);
    // The engine's arguments: the options (files up to `sizeLimit` bytes read), the work folder,
    // the signature folder (and a second one when given), the target.
    static QStringList arguments(const QString& workFolder, const QString& signatureFolder,
                                 const QString& secondSignatureFolder, const QString& target,
                                 qint64 sizeLimit = defaultSizeLimit);
    // The size of the largest file the engine scans read, unless the settings or the command
    // line say otherwise; and the largest it can be set to.
    static constexpr qint64 defaultSizeLimit = qint64(1) << 20;
    static constexpr qint64 largestSizeLimit = qint64(4000) << 20;
    // A size as typed: bytes, or a number with K, M or G (KiB, MiB, GiB); nothing when it is no
    // size, or not between 1 KiB and largestSizeLimit.
    static std::optional<qint64> parseSize(const QString& text);
    // The paths the engine scans leave out (a regular expression).
    static QString excludedPattern();
    // The system's own ClamAV signatures, where they are kept current ("" when there are none).
    static QString systemSignatureFolder();

    // The exit code `ended` gives an engine that could not be started at all.
    static constexpr int notStarted = -2;

    void start(const QString& program, const QStringList& arguments);
    void stop();
    bool isRunning() const { return process.state() != QProcess::NotRunning; }
    // The engine wrote nothing on standard error.
    bool saidNothing() const { return errors.trimmed().isEmpty(); }

signals:
    void output(const QByteArray& chunk);
    // `problem` is "" when the engine ran; else why it could not start (`exitCode` notStarted),
    // or what it said on standard error when it failed.
    void ended(int exitCode, const QString& problem);

private:
    void drain();
    void finish(int exitCode, const QString& problem);

    QProcess process;
    QByteArray errors;
    bool endReported = false;
};
