#pragma once

#include "app/ShellOptions.h"
#include "base/ThreadOperation.h"
#include "scan/EngineService.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class ScanSession;
class SettingsWindow;
class StatusView;
struct StartedEngines;

// The window's engine kept loaded: started at launch unless the settings ask for a process per
// scan, its state on the status section, loaded again when its signature files change, and ended
// with the window when the window (or one of its scans) started it; one that ran before is left.
// Main thread only; the engine is started and reloaded on a worker of its own.
class EngineSection : public QObject {
    Q_OBJECT

public:
    EngineSection(const ShellOptions& options, ScanSession& session, StatusView& status, SettingsWindow& settings,
                  QObject* parent = nullptr);
    // Ends the engines the window started.
    ~EngineSection() override;

    // Starts the engine as the settings say (or says why it is not kept loaded).
    void start();
    // Ends the engines the window started; a start still loading ends the engine it started.
    void stop();

private:
    // The engine of the window's scans (their store, their system signature choice).
    EngineService engineService() const;
    void reload();
    void watchSignatures();
    void setState(const QString& text);

    const ShellOptions& options;
    QPointer<StatusView> status;
    ThreadOperation keeper;
    // The engines the window and its scans started: they end with it.
    std::shared_ptr<StartedEngines> started;
    QFileSystemWatcher signatureWatcher;
    QTimer signatureSettle;
};
