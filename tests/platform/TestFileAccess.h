/*
 * Declares the folder-access test slots; each _data slot supplies rows to its namesake, and each
 * slot runs with a ScanFixture of its own.
 */
#pragma once

#include <QObject>

/* Lists the access tests, from the chooser panel's filter and the bookmark keys through remembered
   and run-only grants to the questions worker threads raise. */
class TestFileAccess : public QObject {
    Q_OBJECT

private slots:
    void panelEnablesOnlyThePathAndItsAncestors_data();
    void panelEnablesOnlyThePathAndItsAncestors();
    void bookmarkKeyIsTheFolderUrl();
    void grantOfAnAncestorCoversThePath();
    void askedOnceThenRemembered();
    void notRememberedWithoutPersistence();
    void refusalRunsNothing();
    void chosenFolderMustBeThePathOrAnAncestor_data();
    void chosenFolderMustBeThePathOrAnAncestor();
    void persistNeedsExistingAccess();
    void grantOfARemovedFolderAsksAgain();
    void runOnlyGrantsAreAskedOnceAndNeverStored();
    void askedFromAWorkerThreadOnTheMainThread();
    void aPendingQuestionEndsWithItsScan();
    void grantsFromTheAccessStep();
    void failedGrantsSayWhy_data();
    void failedGrantsSayWhy();
};
