/*
 * Declares the command-line test suite as a QObject. Qt Test runs each of its private slots as a
 * test function. A slot ending in _data fills the rows of the test that has the same name without
 * that suffix, and that test then runs once per row.
 */
#pragma once

#include <QObject>
#include <QStringList>

/* Q_OBJECT lets moc record the slots so that QTest::qExec can find and call them. The class has no
   fields, so each test must build everything it uses. */
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void quickScanOfATreeGivesTheRecordsInRuleOrder();
    void quickScanRowsAndSummaryAsText();
    void removeAndExportTouchOnlyTheDetections();
    void whatCannotBeKeptIsNotRemoved();
    void quarantineCommands();
    void anInterruptedRestoreLeavesNothingHalfWritten();
    void killedWhileQuarantiningLosesNothing();
    void scansAreRecordedAndNewOnesMarked();
    void scheduledScansAreUnitsOfTheServiceManager();
    void theEngineServiceFromTheCommandLine();
    void allowedDetectionsAreNotThreats();
    void engineScansFromTheCommandLine();
    void updateFromAServer();
    void watchPrintsListedApplications();
    void cleanBrowserAndLoginItem();
    /* Qt Test pairs a _data slot with its test by name alone, so renaming one half of a pair
       without the other leaves the test with no rows to fetch. */
    void brokenRuleDocumentsExitWithAnError_data();
    void brokenRuleDocumentsExitWithAnError();
    void badArguments_data();
    void badArguments();
    void quietWithoutRuntimeFolder_data();
    void quietWithoutRuntimeFolder();
    void withoutAccessContentRulesWarnAndFindNothing();
    void allowAccessHoldsForOneRun();
    void grantRecordsTheFolder();
    void quickScanWithTheShippedDatabase();
    void unopenableShippedDatabaseExitsWithAnError_data();
    void unopenableShippedDatabaseExitsWithAnError();
    void anIncompleteStoreIsSaid();
    void nothingScannedExitsThree();
    void interruptStopsTheScanAndPrintsWhatItFound();
    void whatCannotBeReadIsNamed();
    void hostileInputsEndCleanly_data();
    void hostileInputsEndCleanly();
    void theScannedSystemMustExist_data();
    void theScannedSystemMustExist();
    void namesCannotForgeLines();
    void resultsThatCannotBeWrittenFail();
    void quickScanOfThePatternAndExtensionRules();
    void quickScanOfTheApplicationRules();
    void anUnreadableApplicationsFolderIsNamed();
    void linksPlantedInTheStoreAreNeverFollowed();
};
