#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What a finished program gave back.
struct ProcessRun {
    // -1 when it crashed or did not end within the time given.
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs `program` to its end with standard input empty; kills it after `timeoutMs`.
ProcessRun runProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 120000);

// Runs `program`, sends it Ctrl-C (SIGINT) after `afterMs` and waits for its end. `exitCode` is
// as above, or -2 when the program had already ended before the interrupt.
ProcessRun runInterrupted(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment, int afterMs);
