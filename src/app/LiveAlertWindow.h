#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class Workspace;

// The live-detection alert (liveDetected): above every other window, every listed application
// found in the Applications folder and still there, each once, as the scanned system names it;
// one button shows the chosen one in the file manager, one moves it into the quarantine.
class LiveAlertWindow : public QDialog {
    Q_OBJECT

public:
    LiveAlertWindow(Workspace& workspace, QWidget* parent = nullptr);
    // The application at `path` (on this disk), shown as `shown`, joins the list (once) and is
    // chosen; the alert comes to the front.
    void addApplication(const QString& path, const QString& shown);
    // The application at `path` is no longer there (quarantined, gone): it leaves the list, and
    // the alert closes with the last.
    void forget(const QString& path);
    // The applications listed, on this disk; the one the buttons act on ("" when none).
    QStringList paths() const;
    QString chosenPath() const;
    void revealInFinderAlert();

    QLabel* heading;
    QListWidget* applications;
    QPushButton* reveal;
    // Moves the chosen application into the quarantine (the shell does it).
    QPushButton* quarantine;

private:
    void present();

    Workspace& workspace;
};
