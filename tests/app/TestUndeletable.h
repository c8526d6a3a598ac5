#pragma once

#include <QObject>

// What could not be removed: listed once, shown in the file manager, hidden items explained.
class TestUndeletable : public QObject {
    Q_OBJECT

private slots:
    void listedOnceAndRevealed();
};
