/*
 * Writes text to standard output and standard error through stdio, flushing after each write, and
 * reads answers byte by byte from the standard input descriptor. A failed standard-output write is
 * kept in a flag instead of being returned. The progress line is tracked by its text and width, so
 * it can be redrawn over itself with a carriage return, padded, or blanked. readLine works with
 * InterruptWatcher: it stops on the EINTR that a counted Ctrl-C leaves behind.
 */
#include "terminal/CliIO.h"

#include "terminal/InterruptWatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

void CliIO::out(const QString& text)
{
    // Once set, the flag stays set, because nothing here clears it; callers learn of the loss only
    // through outputFailed.
    if (!writeOut(text.toUtf8())) {
        failedOutput = true;
    }
}

void CliIO::outBytes(const QByteArray& bytes)
{
    if (!writeOut(bytes)) {
        failedOutput = true;
    }
}

void CliIO::err(const QString& text)
{
    clearProgress();
    writeErr(text.toUtf8());
}

void CliIO::progress(const QString& line)
{
    // The check needs progressWidth > 0 because clearProgress zeroes the width but keeps
    // shownProgress, so the same text shown after a clear is drawn again.
    if (!stderrIsTerminal() || (progressWidth > 0 && line == shownProgress)) {
        return;
    }
    shownProgress = line;
    // Pads over what is left of a longer line before.
    const qsizetype padding = std::max<qsizetype>(0, progressWidth - line.size());
    // Example: a 12-character line after a 20-character one is followed by 8 blanks; a longer line
    // gets none. Widths count UTF-16 units, not screen columns.
    writeErr(QString(u'\r' + line + QString(padding, u' ')).toUtf8());
    progressWidth = line.size();
}

void CliIO::clearProgress()
{
    if (progressWidth == 0) {
        return;
    }
    // The recorded width is blanked between two carriage returns, which leaves the cursor at the
    // start of an empty line.
    writeErr(QString(u'\r' + QString(progressWidth, u' ') + u'\r').toUtf8());
    progressWidth = 0;
}

bool CliIO::writeOut(const QByteArray& bytes)
{
    // This returns true only when stdio took every byte and the flush succeeded, so a closed pipe
    // is seen on this same call.
    return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) ==
               static_cast<size_t>(bytes.size()) &&
           std::fflush(stdout) == 0;
}

bool CliIO::writeErr(const QByteArray& bytes)
{
    return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr) ==
               static_cast<size_t>(bytes.size()) &&
           std::fflush(stderr) == 0;
}

bool CliIO::stdinIsTerminal() const
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool CliIO::stderrIsTerminal() const
{
    return ::isatty(STDERR_FILENO) == 1;
}

std::optional<QString> CliIO::readLine()
{
    // Read byte by byte from the descriptor, not through stdio: a Ctrl-C interrupts the read
    // (its handler does not restart calls), so the question never holds the program.
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        // A signal other than a counted interrupt only retries the read; after a Ctrl-C, the EINTR
        // falls through and ends the read.
        if (n < 0 && errno == EINTR && !InterruptWatcher::requested()) {
            continue;
        }
        if (n <= 0) {
            // End of input or an error with nothing read gives nullopt, and so does an interrupt
            // even with a partial line; a partial line at end of input is returned as a full line.
            if (line.empty() || InterruptWatcher::requested()) {
                return std::nullopt;
            }
            break;
        }
        if (c == '\n') {
            break;
        }
        line.push_back(c);
    }
    // The bytes are taken as UTF-8, and a trailing '\r' from CRLF input is trimmed along with
    // other blanks.
    return QString::fromStdString(line).trimmed();
}
