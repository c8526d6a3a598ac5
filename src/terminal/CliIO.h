#pragma once

#include "base/ExitStatus.h"

#include <QString>

#include <optional>

// Standard output, standard error and standard input of quorvex-cli. Tests swap in their own.
// A progress line on a terminal is redrawn in place and cleared before anything else is written
// to standard error, so a message or a question always starts on a line of its own.
class CliIO {
public:
    CliIO() = default;
    virtual ~CliIO() = default;
    CliIO(const CliIO&) = delete;
    CliIO& operator=(const CliIO&) = delete;

    void out(const QString& text);
    void outBytes(const QByteArray& bytes);
    void err(const QString& text);
    // Shows `line` as the progress line (only where standard error is a terminal).
    void progress(const QString& line);
    void clearProgress();
    // Whether something written to standard output was lost (a full disk, a closed pipe).
    bool outputFailed() const { return failedOutput; }

    virtual bool stdinIsTerminal() const;
    virtual bool stderrIsTerminal() const;
    // One line from standard input without its line end; nothing at its end or on Ctrl-C.
    virtual std::optional<QString> readLine();

protected:
    // Write the bytes; false when they could not all be written.
    virtual bool writeOut(const QByteArray& bytes);
    virtual bool writeErr(const QByteArray& bytes);

private:
    QString shownProgress;
    qsizetype progressWidth = 0;
    bool failedOutput = false;
};
