#pragma once

#include <QObject>

class TestDatabaseStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartInstallsTheShippedSet();
    void installedEngineFolderLoadsInClamscan();
    void existingFoldersAreLeftAlone();
    void removedHashFolderComesBack();
    void missingResourcesWriteNothing();
    void updateInstallsWhatTheWorkFolderHolds();
    void updateNeverCreatesStoreFolders();
};
