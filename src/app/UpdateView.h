#pragma once

#include <QDialog>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class ScanSession;
class UpdateSection;

// The update section (updateView): the status text, the download progress, update and cancel.
class UpdateView : public QWidget {
    Q_OBJECT

public:
    UpdateView(UpdateSection& controller, QWidget* parent = nullptr);

    QLabel* label;
    QLabel* version;
    QProgressBar* progress;
    QPushButton* updateButton;
    QPushButton* cancel;

private:
    void present();

    UpdateSection& controller;
};

// The pre-scan update's window (updateInScan), above every other window while it downloads.
class UpdateInScanWindow : public QDialog {
    Q_OBJECT

public:
    UpdateInScanWindow(ScanSession& session, QWidget* parent = nullptr);

    QLabel* updateText;
    QProgressBar* updateProgress;
};
