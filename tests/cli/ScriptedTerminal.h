/*
 * Stands in for a terminal when CommandLine runs inside a test. One flag answers both terminal
 * checks. readLine hands out the scripted answers in order and then reports end of input. Every
 * write succeeds: standard output is kept as raw bytes and standard error decoded from UTF-8, both
 * for the test to read after the run.
 */
#pragma once

#include "terminal/CliIO.h"

#include <QStringList>

// A terminal (or not) whose output is kept and whose answers are scripted.
class ScriptedTerminal : public CliIO {
public:
    explicit ScriptedTerminal(bool terminal = true, QStringList answers = {})
        : terminal(terminal)
        , answers(std::move(answers))
    {}
    bool stdinIsTerminal() const override { return terminal; }
    bool stderrIsTerminal() const override { return terminal; }
    std::optional<QString> readLine() override
    {
        return answers.isEmpty() ? std::nullopt : std::optional<QString>(answers.takeFirst());
    }

    QByteArray output;
    QString errors;

protected:
    bool writeOut(const QByteArray& bytes) override
    {
        output += bytes;
        return true;
    }
    bool writeErr(const QByteArray& bytes) override
    {
        errors += QString::fromUtf8(bytes);
        return true;
    }

private:
    bool terminal;
    QStringList answers;
};
