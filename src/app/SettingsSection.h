#pragma once

#include "app/ShellOptions.h"
#include "base/ThreadOperation.h"

#include <QObject>

class ScanSession;
class SettingsWindow;

// The settings window's scheduled scan, removal, quarantine limits and allow-list: shown as they
// are when the window opens, and written back as they change. The schedule is set (or removed)
// off the window's thread, since the service manager is asked. Main thread only.
class SettingsSection : public QObject {
    Q_OBJECT

public:
    SettingsSection(const ShellOptions& options, SettingsWindow& settings, ScanSession& session,
                    QObject* parent = nullptr);
    // A schedule being set is waited for (the service manager answers within seconds).
    ~SettingsSection() override;

    // Reads every part again (the settings window opens).
    void show();

private:
    void showSchedule();
    void applySchedule();
    void showRemoval();
    void saveRemoval();
    void showAllowList();
    void removeChosenAllowed();

    const ShellOptions& options;
    SettingsWindow& settings;
    ScanSession& session;
    ThreadOperation scheduling;
};
