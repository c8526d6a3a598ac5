/*
 * Declares the Qt Test object for scan sessions. Qt Test runs each private slot as a test
 * function, in the order declared here. A slot ending in _data fills the table of rows for the
 * slot of the same name without that suffix.
 */
#pragma once

#include <QObject>

class TestScanSession : public QObject {
    Q_OBJECT

private slots:
    /* Qt Test runs the slot below once for each row this one adds, and each run fetches its own
       row's columns. */
    void preScanUpdateStartsTheScan_data();
    void preScanUpdateStartsTheScan();
    void percentageRunsPerThreatAndReturnsToZero();
    void summaryAndRows_data();
    void summaryAndRows();
    void skippedRuleTypesStillEndCleanly();
    void unreadableRulesEndTheSession_data();
    void unreadableRulesEndTheSession();
    void buttonsBlockedWhileScanningAndSessionReset();
    void newScanReplacesTheLists();
    void rowsKeepColonsInPaths();
    void aScanStartedAsTheLastEndsRuns_data();
    void aScanStartedAsTheLastEndsRuns();
    void passwordIsBuiltFromItsPieces();
    void scansWithTheStoresEncryptedDatabase();
    void unopenableDatabaseEndsTheSession_data();
    void unopenableDatabaseEndsTheSession();
    void secondOpeningWhileTheFirstRunsIsDropped();
    void destroyedWhileItsQuestionIsOnScreen();
    void destroyedAtAnyMomentOfAScan();
    void aSecondRequestLeavesTheRunningScanWhole();
    void aStoppedScanNeverReachesTheNext();
    void nothingReadIsNotClean();
    void rulesAreReadAndParsedByTheJob();
};
