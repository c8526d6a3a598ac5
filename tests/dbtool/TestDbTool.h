/*
 * Declares the Qt Test slots for the database tool; each slot ending in _data feeds rows to the
 * slot of the same name without that suffix, which runs once per row.
 */
#pragma once

#include <QObject>

class TestDbTool : public QObject {
    Q_OBJECT

private slots:
    void opensEveryPasswordVector_data();
    void opensEveryPasswordVector();
    void openFailsWithTheErrorAndWritesNothing_data();
    void openFailsWithTheErrorAndWritesNothing();
    void sealThenOpen_data();
    void sealThenOpen();
    void badArguments_data();
    void badArguments();
    void buildsTheShippedSet();
    void refusesABrokenRuleDocument();
    void buildsAnUpdateArchive();
    void inputsAreRegularFilesOrStandardInput();
    void anOutputThatIsAPipeIsWrittenIntoNotReplaced();
};
