#pragma once

#include <QDialog>
#include <QObject>

#include <memory>

class QPushButton;
class ScanSession;
class Settings;
class Workspace;

// The review prompt: a sheet on the main window offered while "askReview" is empty, with its
// two buttons, and the certification partner's page.
class ReviewPrompt : public QObject {
    Q_OBJECT

public:
    ReviewPrompt(ScanSession& session, std::shared_ptr<Settings> defaults, Workspace& workspace, QWidget* window);

    QDialog* review() const { return sheet; }
    // Shows the sheet on the main window (it is asked for only while "askReview" is empty).
    void showReview();

    void closeFeedback();
    void writeFeedback();
    void openCertification();
    void neverAsk();

signals:
    // Other sheets of the main window are to be ended (the update sheet, the undeletable notice).
    void endOtherSheets();

private:
    ScanSession& session;
    std::shared_ptr<Settings> defaults;
    Workspace& workspace;
    QDialog* sheet;
};

// The settings window: the review-prompt setting (the start-at-login setting joins it later).
class SettingsWindow : public QDialog {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget* parent = nullptr);
    class QCheckBox* neverAskReview;
    // Start Quorvex when the user logs in (the autostart entry).
    class QCheckBox* startAtLogin;
    // Engine scans also load the system's own ClamAV signatures where they are kept current.
    class QCheckBox* systemSignatures;
};

// The window shown at the first launch.
class FirstRunWindow : public QDialog {
    Q_OBJECT

public:
    explicit FirstRunWindow(QWidget* parent = nullptr);
    QPushButton* start;
};

// The support window: the two support e-mails.
class SupportWindow : public QDialog {
    Q_OBJECT

public:
    explicit SupportWindow(QWidget* parent = nullptr);
    QPushButton* withReport;
    QPushButton* noReport;
};
