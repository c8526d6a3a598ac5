/*
 * Declares the base-layer test slots for Qt Test. Each name_data slot supplies rows to the slot of
 * the same name without the suffix, and Qt Test runs that slot once per row in declaration order.
 */
#pragma once

#include <QObject>

class TestBase : public QObject {
    Q_OBJECT

private slots:
    void realHome_data();
    void realHome();
    void underRoot_data();
    void underRoot();
    void threadOperationDropsCallsWhileAtWork();
    void threadOperationSurvivesStartStopAndDestroy();
    void threadOperationReleasesWhatItHoldsOnTheMainThread();
    void threadOperationDestroyedByItsOwnThread();
    void runOnMainThreadWaitsOrRunsInline();
    void runOnMainThreadCanBeCancelled();
    void runOnMainThreadEndsWhenItsContextGoes();
    void runOnMainThreadWaitsAfterAnEventLoopEnded();
    void fileContent_data();
    void fileContent();
    void fileContentFindsSignaturesAcrossReads();
    void fileContentNeverOpensPipes();
    void fileContentTellsUnreadableFromAbsent();
    void documentsFolderIsInTheAccountsHome();
};
