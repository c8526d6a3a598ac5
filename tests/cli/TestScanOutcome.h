/*
 * Declares the scan-outcome test: a setup check, a row table, and its test.
 */
#pragma once

#include <QObject>

class TestScanOutcome : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void exitStatusAndSummary_data();
    void exitStatusAndSummary();
};
