#pragma once

#include <QObject>

// What a user does with the results of a scan: select rows, remove everything or the selection,
// and export the list.
class TestResults : public QObject {
    Q_OBJECT

private slots:
    void tableAndSelection();
    void removeAllEndings_data();
    void removeAllEndings();
    void removalHandlesFoldersLinksAndTildes();
    void removeSelectedRemovesOnlyTheSelection();
    void oneRowPerItemUntilItGoes();
    void exportWritesEachPathAsItsBytes();
    void removalWaitsForNoScanAndEndsWithItsOwner();
    void removalLeavesWhatChangedSinceTheScan_data();
    void removalLeavesWhatChangedSinceTheScan();
    void exportNeverWritesThroughAnotherAccountsLink();
    void threatsRemainUntilTheyGo();
};
