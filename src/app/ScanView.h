#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class ScanSession;

// The scan section: the scan buttons and the progress area, presenting the session's display.
class ScanView : public QWidget {
    Q_OBJECT

public:
    ScanView(ScanSession& session, class DialogOpenPanel& panel, QWidget* parent = nullptr);

    QToolButton* quickScanButton;
    QToolButton* fullScanButton;
    QToolButton* customScanButton;
    QLabel* linesRead;
    QProgressBar* progressBar;
    QLabel* progressPercent;
    QLabel* detectionCount;
    QLabel* statusText;
    QLabel* resultMessage;
    QPushButton* stopButton;

private:
    void present();

    ScanSession& session;
    DialogOpenPanel& panel;
};
