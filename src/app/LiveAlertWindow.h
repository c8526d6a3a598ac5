#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class Workspace;

// The live-detection alert (liveDetected): above every other window, the path of the application
// found last, and a button that shows it in the file manager.
class LiveAlertWindow : public QDialog {
    Q_OBJECT

public:
    LiveAlertWindow(Workspace& workspace, QWidget* parent = nullptr);
    void showPath(const QString& path);
    void revealInFinderAlert();

    QLabel* livePath;
    QPushButton* reveal;

private:
    Workspace& workspace;
};
