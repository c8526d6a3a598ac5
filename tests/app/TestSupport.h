#pragma once

#include <QObject>

// The support report, the support e-mails, and what a launch starts.
class TestSupport : public QObject {
    Q_OBJECT

private slots:
    void reportOfAPreparedSystem();
    void launchFilesAreShownAsTheyAre();
    void refusedAccessLeavesItsSectionsOut();
    void noApplicationsFolderIsNotAskedFor();
    void mailAddresses();
    void launchWithAndWithoutAccess();
    void reportFailuresAreSaid();
};
