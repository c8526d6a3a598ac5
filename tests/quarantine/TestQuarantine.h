#pragma once

#include <QObject>

// The quarantine: what goes in comes back exactly as it was, nothing is lost on the way, and
// nothing of what it keeps can be read or found in its folder.
class TestQuarantine : public QObject {
    Q_OBJECT

private slots:
    void itemsComeBackAsTheyWere_data();
    void itemsComeBackAsTheyWere();
    void restoreNeverReplacesWhatIsThere();
    void aDamagedArchiveIsSaidAndKept();
    void anUnusableDatabaseKeepsTheOriginal();
    void aTreePastThePathLimitComesBack();
    void anItemHoldingAMountIsNotTaken();
    void aNewerSchemaIsRefused();
    void anInterruptedQuarantineLosesNothing();
    void theHistoryKeepsScansAndWhatIsNew();
    void restoreNeverFollowsALinkOnTheWay();
    void restoreGivesTheItemBackToItsOwner();
    void theCleanUpNeverTakesWhatAQuarantineWrites();
    void theQuarantineFolderIsNeverALink();
    void archiveNamesNeverReachOutsideTheFolder();
    void anAbandonedRestoreIsCleanedUp();
    void theApplicationDataIsPrivate();
    void anAllowedFolderCoversOnlyWhatItHeld();
};
