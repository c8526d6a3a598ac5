#pragma once

#include <QObject>

// The full and folder scans: the engine's output read in chunks, and the real clamscan on
// temporary trees.
class TestEngineScan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void outputLines_data();
    void outputLines();
    void folderScanFindsTheTestFileAndAddedSignatures_data();
    void folderScanFindsTheTestFileAndAddedSignatures();
    void cleanTreeEndsClean();
    void percentageStopsShortOfTheEnd();
    void fullScanReportsRulesAndEngineTogether();
    void stopEndsAtOnce_data();
    void stopEndsAtOnce();
    void theRunningEngineIsUsedAndFollowsItsSignatures();
    void withoutClamdTheScanUsesClamscan();
    void missingEngineIsAnError();
    void hostileEngineOutputIsNeverTaken_data();
    void hostileEngineOutputIsNeverTaken();
    void anEngineInTheDataFolderIsUsed();
    void aNameWithALineBreakForgesNoRecord();
    void anEngineThatCannotStartFallsBackToClamscan();
    void cleanup();
};
