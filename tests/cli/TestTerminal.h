#pragma once

#include <QObject>

// The command line in-process: its terminal, its questions, its parsing.
class TestTerminal : public QObject {
    Q_OBJECT

private slots:
    void questionStartsOnALineOfItsOwn();
    void aRefusedFolderIsAskedForOnce();
    void noTerminalNoQuestion();
    void globalOptionsAnywhere_data();
    void globalOptionsAnywhere();
    void helpAndVersion_data();
    void helpAndVersion();
};
