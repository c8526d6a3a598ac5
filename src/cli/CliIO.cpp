/*
 * Writes to standard output and error through C stdio, encoding each text as UTF-8 and flushing
 * after every write so that messages and prompts appear at once and in order. The terminal checks
 * use isatty, and readLine reads standard input one byte at a time.
 */
#include "cli/CliIO.h"

#include <cstdio>
#include <string>
#include <unistd.h>

void CliIO::out(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void CliIO::err(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

bool CliIO::stdinIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool CliIO::stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

std::optional<QString> CliIO::readLine()
{
    std::string line;
    int c = 0;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
    }
    // Nothing is returned only when input ends before any byte; a last line without a line end is
    // still returned, and an empty line gives an empty string.
    if (c == EOF && line.empty()) {
        return std::nullopt;
    }
    // Trimming also drops a trailing "\r" from lines ended with CRLF.
    return QString::fromStdString(line).trimmed();
}
