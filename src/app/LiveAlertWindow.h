#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class Workspace;

// The live-detection alert (liveDetected): above every other window, the path of the application
// found last, a button that shows it in the file manager and one that moves it into the
// quarantine.
class LiveAlertWindow : public QDialog {
    Q_OBJECT

public:
    LiveAlertWindow(Workspace& workspace, QWidget* parent = nullptr);
    void showPath(const QString& path);
    void revealInFinderAlert();

    QLabel* livePath;
    QPushButton* reveal;
    // Moves the application into the quarantine (the shell does it) and closes the alert.
    QPushButton* quarantine;

private:
    Workspace& workspace;
};
