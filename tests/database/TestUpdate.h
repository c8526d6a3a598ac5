#pragma once

#include <QObject>

// The database update against a real HTTP server on 127.0.0.1: versions, the archive installed
// whole or not at all, every failure leaving the old set, cancel.
class TestUpdate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void versionComparison_data();
    void versionComparison();
    void newVersionInstallsExactlyWhatTheArchiveHolds();
    void failuresLeaveTheOldSet_data();
    void failuresLeaveTheOldSet();
    void unpackingIsBoundedWhateverTheHeadersSay_data();
    void unpackingIsBoundedWhateverTheHeadersSay();
    void cancelDuringTheDownload();
    void cancelWhileUnpacking();
    void oneUpdateAtATime();
};
