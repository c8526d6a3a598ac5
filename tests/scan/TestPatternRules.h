#pragma once

#include <QObject>

// Rule types 3 to 6 (names and folders selected by patterns) and 9 and 10 (kernel extensions).
class TestPatternRules : public QObject {
    Q_OBJECT

private slots:
    void evaluatesPathRules_data();
    void evaluatesPathRules();
    void walksNeitherLoopNorLeaveTheRoot();
    void manyRulesReadAFileOnce();
};
