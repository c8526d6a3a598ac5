#pragma once

#include "app/ReviewReminder.h"

#include <QDialog>
#include <QObject>

#include <memory>

class ScanController;
class Settings;
class Workspace;

// The review prompt: a sheet on the main window offered while "askReview" is empty and the
// reminder's uses and days have passed, only over the status section with nothing else in front
// (never over results, an alert or the undeletable list), with its two buttons and the
// certification partner's page. Closing it leaves the window as it was.
class ReviewPrompt : public QObject {
    Q_OBJECT

public:
    ReviewPrompt(ScanController& controller, std::shared_ptr<Settings> defaults, Workspace& workspace, QWidget* window);

    QDialog* review() const { return sheet; }
    // When the prompt is due (the application's schedule unless replaced).
    void setReminder(const ReviewReminder& schedule) { reminder = schedule; }
    // Shows the sheet on the main window when it is due and nothing of the user's is in front.
    void showReview();

    void closeFeedback();
    void writeFeedback();
    void openCertification();

private:
    ReviewReminder reminder;
    ScanController& controller;
    std::shared_ptr<Settings> defaults;
    Workspace& workspace;
    QDialog* sheet;
};
