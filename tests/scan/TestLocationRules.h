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
};
