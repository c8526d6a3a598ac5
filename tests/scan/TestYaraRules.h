/*
 * Declares a Qt test object whose private slots Qt Test runs one by one as test cases; by their
 * names they check YARA rule scanning, its time budgets and stopping, and compiled rule sets.
 */
#pragma once

#include <QObject>

class TestYaraRules : public QObject {
    Q_OBJECT

private slots:
    void yaraItemsOverATree();
    void aYaraRuleThatRunsOutOfTimeIsReported();
    void aYaraScanErrorIsNamedAsAnError();
    void aSlowRegularExpressionKeepsTheBudget();
    void aStopEndsASlowYaraScanAtOnce();
    void usersOwnRulesAndUnknownTypes();
    void everyHitCountsAndEveryRuleFileIsRead();
    void externalsAreSetForEachFile();
    void aLargeFileGetsTheTimeItsSizeNeeds();
    void aCompiledSetIsKeptAndLoaded();
    void aLargeSetCompilesWithinItsBound();
    void theRulePassReadsOnlyWhatChanged();
    void publicRulesAnswerAsYaraDoes();
};
