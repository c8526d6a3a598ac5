#pragma once

#include <QObject>

// The window's update section over a real updater and a local server: its texts, its buttons,
// its completion alert.
class TestUpdateSection : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void textsAndButtonsThroughAnUpdate();
    void anotherUpdateRunningIsSaidSo();
};
