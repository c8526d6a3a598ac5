#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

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

// A program while it runs: its id, and what it wrote on its terminal so far.
struct Watched {
    qint64 pid = 0;
    QByteArray terminal;
};

// Whether the process `pid` has its own handler for Ctrl-C (SIGINT) installed.
bool catchesInterrupts(qint64 pid);

// Runs `program` and sends it Ctrl-C once `ready` says so (asked every 10 ms, for at most a
// minute), then waits for its end. With `errorOnTerminal`, its standard error is a terminal of its
// own (so it writes its progress line there, which `ready` sees); `err` holds what it wrote.
// `exitCode` as above, or -2 when it ended (or a minute went by) before `ready`.
ProcessRun runInterruptedWhen(const QString& program, const QStringList& arguments,
                              const QProcessEnvironment& environment,
                              const std::function<bool(const Watched&)>& ready, bool errorOnTerminal = false);
