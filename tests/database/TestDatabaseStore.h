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
    void removedHashFolderComesBack();
    void missingResourcesAreReported();
    void updateInstallsWhatTheWorkFolderHolds();
    void updateNeverCreatesStoreFolders();
};
