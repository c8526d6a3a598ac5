#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class ScanSession;

// The pre-scan update's window (updateInScan), above every other window while it downloads.
class UpdateInScanWindow : public QDialog {
    Q_OBJECT

public:
    UpdateInScanWindow(ScanSession& session, QWidget* parent = nullptr);

    QLabel* updateText;
    QProgressBar* updateProgress;
};
