#pragma once

#include <QElapsedTimer>
#include <QTimer>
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
    ScanView(ScanSession& session, class ScanController& controller, class DialogOpenPanel& panel,
             QWidget* parent = nullptr);

    QToolButton* quickScanButton;
    QToolButton* fullScanButton;
    QToolButton* customScanButton;
    QLabel* linesRead;
    QProgressBar* progressBar;
    QLabel* progressPercent;
    QLabel* detectionCount;
    QLabel* statusText;
    QLabel* resultMessage;
    // What the result leaves out by design: the files the engine does not read by their type.
    QLabel* resultNote;
    // Time taken and files per second while the engine reads files.
    QLabel* pace;
    QPushButton* stopButton;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* progressCard();
    void present();
    // The status line, elided in the middle to the width it has (the whole text as its tip).
    void showStatus(const QString& text);

    ScanSession& session;
    const class ScanController& controller;
    DialogOpenPanel& panel;
    // Since the running scan started; ticks the pace while it runs.
    QElapsedTimer clock;
    QTimer tick;
    QString fullStatus;
};
