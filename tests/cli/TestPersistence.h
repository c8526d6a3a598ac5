/*
 * Declares a Qt Test class whose private slots are its test functions;
 * loginItemsFromTheFileTheSystemKeeps is table-driven, fed rows by its _data slot.
 */
#pragma once

#include <QObject>

class TestPersistence : public QObject {
    Q_OBJECT

private slots:
    void everyItemWithItsProgramAndSigner();
    void unsignedOnlyAndLines();
    void detectedProgramsSayWhoSignedThem();
    void loginItemsFromTheFileTheSystemKeeps_data();
    void loginItemsFromTheFileTheSystemKeeps();
    void aBareProgramNameIsLookedForAsLaunchdDoes();
    void loginItemsAsMacOSWritesThem();
    void ctrlCEndsTheListing();
};
