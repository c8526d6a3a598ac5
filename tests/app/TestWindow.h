#pragma once

#include <QObject>

// The desktop application on the offscreen platform: sections, the access step, a quick scan
// from its button to the table, removal through the buttons, the undeletable view, the review
// sheet, one instance.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void sectionSwitchingLeavesOneView();
    void liveDetectionInTheWindow();
    void updateSection();
    void accessStep_data();
    void accessStep();
    void accessStepWithoutApplicationsFolder();
    void quickScanFromTheButtonToTheTable();
    void engineScansFromTheButtons();
    void theEngineKeptLoadedWithTheWindow();
    void endRequestsEndTheProgramAndItsEngine();
    void persistenceInTheWindow();
    void keyboardFromStartToRemainingThreats();
    void tabWalksEverySection();
    void fitsSmallScreens();
    void missingHelpersAreSaid();
    void closingWithProtectionOnAsksOnce();
    void browserCleanInTheWindow();
    void scansKeptInTheHistory();
    void scheduleInTheSettings();
    void removalThroughTheButtons_data();
    void removalThroughTheButtons();
    void quarantineAndAllowListInTheWindow();
    void undeletableItemsFromTheNotice();
    void exportThroughTheSaveDialog();
    void closingInTheMiddleOfAScan();
    void reviewSetting();
    void firstRunAndImages();
    void oneInstance();
    void questionsAreDialogsOpenedOneAtATime();
};
