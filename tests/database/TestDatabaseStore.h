/*
 * Declares the QtTest slots for the database store tests; init and cleanup run around every test
 * function, and each _data slot supplies the rows for the slot of the same name without the
 * suffix.
 */
#pragma once

#include <QObject>

class TestDatabaseStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartInstallsTheShippedSet();
    void installedEngineFolderLoadsInClamscan();
    void installedFilesStayAndMissingOnesComeBack();
    void failedStepsSayWhy();
    void whatStandsForAStoreFolderIsNeverFollowed_data();
    void whatStandsForAStoreFolderIsNeverFollowed();
    void aLinkInTheWorkFolderGoesAsALink();
    void removedHashFolderComesBack();
    void missingResourcesAreReported();
    void updateInstallsWhatTheWorkFolderHolds();
    void updateRestoresAMissingStoreFolder();
};
