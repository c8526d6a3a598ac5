/*
 * Declares the Qt Test slots for the location-rule tests. Each _data slot supplies the rows that
 * the slot of the same name without the suffix runs once per row.
 */
#pragma once

#include <QObject>

class TestLocationRules : public QObject {
    Q_OBJECT

private slots:
    void evaluatesLocationRules_data();
    void evaluatesLocationRules();
    void recordsAreNeverMerged();
    void lastFirefoxProfileListedIsUsed();
    void refusedAccessFindsNothingByContent();
    void permissionRootFollowsTheWholeDiskGrant();
    void resultRows_data();
    void resultRows();
    void locationsNeverLeaveTheRoot_data();
    void locationsNeverLeaveTheRoot();
    void namesThatAreNotUtf8AreScanned();
    void baseFoldersAreNeverDetections();
    void aPatternThatRunsOutOfTimeIsReported();
};
