#pragma once

#include <QObject>

class TestBase : public QObject {
    Q_OBJECT

private slots:
    void realHome_data();
    void realHome();
    void underRoot_data();
    void underRoot();
    void threadOperationDropsCallsWhileAlive();
    void runOnMainThreadWaitsOrRunsInline();
    void runOnMainThreadCanBeAbandoned();
    void fileContent_data();
    void fileContent();
    void fileContentFindsSignaturesAcrossReads();
    void fileContentNeverOpensPipes();
    void documentsFolderIsInTheAccountsHome();
};
