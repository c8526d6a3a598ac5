#pragma once

#include <QObject>

// The file-system layer every scan reads through: names as bytes, the root as a boundary,
// bounded reads, safe writes.
class TestScannedTree : public QObject {
    Q_OBJECT

private slots:
    void pathTextIsReversible_data();
    void pathTextIsReversible();
    void pathTextRoundTripsAnyBytes();
    void normalisedStaysUnderTheRoot_data();
    void normalisedStaysUnderTheRoot();
    void resolutionNeverLeavesTheRoot_data();
    void resolutionNeverLeavesTheRoot();
    void pathsLongerThanTheSystemLimit_data();
    void pathsLongerThanTheSystemLimit();
    void removalNeverFollowsALink_data();
    void removalNeverFollowsALink();
    void removalNeverCrossesAMount_data();
    void removalNeverCrossesAMount();
    void readsOnlyRegularFilesAndBoundsThem();
    void userFilesAreWrittenIntoPipesNeverReplaced();
};
