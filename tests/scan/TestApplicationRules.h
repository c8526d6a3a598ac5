#pragma once

#include <QObject>

// Rule types 7 and 8: installed applications by certificate and by bundle identifier, and the
// launch files that start them.
class TestApplicationRules : public QObject {
    Q_OBJECT

private slots:
    void init();
    void certificateIdentifiers_data();
    void certificateIdentifiers();
    void listLinesEndAtEveryNewline();
    void brokenListsAreAnError_data();
    void brokenListsAreAnError();
    void flagsApplicationsAndTheirLaunchFiles();
    void eachCheckRunsOnceAScan();
    void noApplicationsFolderIsNotAskedFor();
    void oneUnreadableBundleLeavesTheOthersRead();
};
