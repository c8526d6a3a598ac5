#pragma once

#include <QObject>

// What the window makes of a scan's end and a removal's end: the view in front, the message, the
// alert or the undeletable notice, and when a review is asked for.
class TestScanController : public QObject {
    Q_OBJECT

private slots:
    void cleanScanAsksForReviewWhileNotAnswered_data();
    void cleanScanAsksForReviewWhileNotAnswered();
    void detectionsShowTheResults();
    void removalEndings_data();
    void removalEndings();
};
