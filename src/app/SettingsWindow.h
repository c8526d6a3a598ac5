#pragma once

#include <QDialog>

class QCheckBox;

// The settings window: the review-prompt setting (the start-at-login setting joins it later).
class SettingsWindow : public QDialog {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget* parent = nullptr);
    QCheckBox* neverAskReview;
    // Start Quorvex when the user logs in (the autostart entry).
    QCheckBox* startAtLogin;
    // Engine scans also load the system's own ClamAV signatures where they are kept current.
    QCheckBox* systemSignatures;
};
