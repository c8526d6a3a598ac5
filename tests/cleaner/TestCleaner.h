#pragma once

#include <QObject>

// The browser cleaner on temporary homes, and the login item.
class TestCleaner : public QObject {
    Q_OBJECT

private slots:
    void removalLists_data();
    void removalLists();
    void onePerPressInItsOrder();
    void runningAndMissingBrowsersAreNotSelected();
    void anHonestReport();
    void linksOutOfTheHomeAreNotFollowed();
    void loginItemRoundTrip();
};
