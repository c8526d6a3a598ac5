#pragma once

#include <QDialog>

class QGroupBox;

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;

// The settings window: start at login, the review prompt, the system signatures, what removal
// does with an item, the quarantine's limits, the allow-list, and the scheduled scan.
class SettingsWindow : public QDialog {
    Q_OBJECT

public:
    // The columns of the allow-list table.
    enum AllowListColumn { AllowedThreat, AllowedLocation, AllowedSince };

    explicit SettingsWindow(QWidget* parent = nullptr);
    QCheckBox* neverAskReview;
    // Start Quorvex when the user logs in (the autostart entry).
    QCheckBox* startAtLogin;
    // Engine scans also load the system's own ClamAV signatures where they are kept current.
    QCheckBox* systemSignatures;
    QCheckBox* keepEngineLoaded;
    QCheckBox* rememberClean;
    // The largest file full and custom scans read, in MB (larger files are named as not scanned).
    QSpinBox* engineSizeLimit;
    // Removal moves items into the quarantine (index 0) or deletes them for good (index 1).
    QComboBox* removalMode;
    // What closing the window does while real-time protection is on: ask, keep protecting in
    // the background, or quit (the answer the question remembers).
    QComboBox* closeChoice;
    // The quarantine's limits: per item and in all, in MB, and the days it keeps an item.
    QSpinBox* itemLimit;
    QSpinBox* totalLimit;
    QSpinBox* retentionDays;
    // The allow-list: one row per entry (threat, path, since), the entry's id in the first
    // cell's user data; and the button that removes the chosen one.
    QTableWidget* allowList;
    QPushButton* removeAllowed;
    QLabel* allowListProblem;
    // The scheduled scan: what (off, quick, full of the home folder, full of the whole disk), how
    // often (daily, weekly), when; the button that sets it and what is set now.
    QComboBox* scheduleKind;
    QComboBox* scheduleFrequency;
    QTimeEdit* scheduleTime;
    QPushButton* applySchedule;
    QLabel* scheduleState;

private:
    QGroupBox* scheduleGroup();
    QGroupBox* allowedGroup();
};
