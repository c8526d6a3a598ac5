#pragma once

#include <QObject>

// The kept verdicts: believed only for the very file judged, by the same generation, on a file
// system that keeps change times; a damaged table made anew; two scans at once.
class TestVerdictCache : public QObject {
    Q_OBJECT

private slots:
    void aChangedFileIsNeverTakenForTheOneJudged_data();
    void aChangedFileIsNeverTakenForTheOneJudged();
    void fileSystemsWithoutTrustedChangeTimesKeepNothing();
    void aTableThatIsNoTableIsMadeAnew_data();
    void aTableThatIsNoTableIsMadeAnew();
    void twoScansAtOnceKeepBoth();
};
