#pragma once

#include <QDialog>
#include <QObject>

#include <memory>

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
