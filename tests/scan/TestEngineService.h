#pragma once

#include <QObject>

// The engine kept loaded: the account's own clamd, started, asked and stopped for real.
class TestEngineService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsOnceAnswersAndStops();
    void twoStartsAtOnceShareOneEngine();
    void aRefusedSetIsSaid();
    void reloadPicksUpANewSignature();
    void theTestCorpusGivesWhatClamscanGives();
    void namesAndLinksAreNeverBelieved();
    void aKilledEngineFailsTheScan();
    void unchangedFilesAreNotReadAgain();
    void stopNeverSignalsAProcessThatGotTheEnginesId();
};
