#pragma once

#include "app/ShellOptions.h"
#include "base/ThreadOperation.h"

#include <QObject>

#include <functional>
#include <memory>

class LiveDetection;
class MainWindow;
class PersistenceAlertWindow;
class PersistenceWatch;
class QLabel;
class QuarantineSection;
class ScanSession;
class Workspace;
struct PersistentItem;

// The persistence section: the items that start on their own, read off the window's thread and
// flagged when the last scan's rules named them, and what can be done with one (show it, keep it
// in the quarantine, always allow it). While real-time protection is on, what appears in the
// persistence folders is said at once in an alert and a notification. Main thread only.
class PersistenceSection : public QObject {
    Q_OBJECT

public:
    // How the user is told of a new item when the window is not in front (title, text).
    using Notify = std::function<void(const QString& title, const QString& text)>;

    PersistenceSection(const ShellOptions& options, MainWindow& window, ScanSession& session,
                       QuarantineSection& quarantine, LiveDetection& live, Workspace& workspace, Notify notify,
                       QObject* parent = nullptr);
    // The items being read are given up; the watch stops.
    ~PersistenceSection() override;

    // Reads the items again, off the window's thread.
    void refresh();

private:
    void allow(const QString& file, QLabel* said);
    void reportItem(const PersistentItem& item);

    const ShellOptions& options;
    MainWindow& window;
    ScanSession& session;
    QuarantineSection& quarantine;
    Workspace& workspace;
    Notify notify;
    PersistenceAlertWindow* alert = nullptr;
    std::unique_ptr<PersistenceWatch> watch;
    ThreadOperation reader;
};
