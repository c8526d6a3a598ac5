/*
 * Declares the Qt Test slots that exercise the folder watcher on real folders and the live
 * reporting of listed applications: callbacks, start and stop results, release, and reporting
 * while on or off.
 */
#pragma once

#include <QObject>

// The folder watcher on real folders, and live detection of listed applications.
class TestRealtime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void oneCopyOneCallbackAfterTheFolderSettles();
    void aLongCopyCallsBackWhenItsFirstEntrySettlesAndAfterItsEnd();
    void endlessChangesHoldNothingBack();
    void sameNamesAndAnEmptiedFolderStillCallBack();
    void startAndStopResults();
    void aReleasedWatcherCallsNothing();
    void listedApplicationsAreReported();
    void allowedApplicationsStayQuiet();
    void nothingIsReportedWhileOff();
    void linesAsTheyAreWritten();
    void noApplicationsFolderIsSaid();
};
