#pragma once

#include <QDialog>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class ScnAlgos;
class bDataUps;

// The update section (updateView): the status text, the download progress, update and cancel.
class UpdateView : public QWidget {
    Q_OBJECT

public:
    UpdateView(bDataUps& controller, QWidget* parent = nullptr);

    QLabel* label;
    QLabel* version;
    QProgressBar* progress;
    QPushButton* updateBut;
    QPushButton* cancel;

private:
    void present();

    bDataUps& controller;
};

// The pre-scan update's window (updateInScan), above every other window while it downloads.
class UpdateInScanWindow : public QDialog {
    Q_OBJECT

public:
    UpdateInScanWindow(ScnAlgos& session, QWidget* parent = nullptr);

    QLabel* mesajUpdate;
    QProgressBar* progressUpdate;
};
