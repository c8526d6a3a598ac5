#pragma once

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
