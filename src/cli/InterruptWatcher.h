#pragma once

#include <QObject>

class QSocketNotifier;

// Turns Ctrl-C (SIGINT) into a signal on the main thread, so a running scan can stop and print
// what it found. A second Ctrl-C ends the program at once. One at a time per process.
class InterruptWatcher : public QObject {
    Q_OBJECT

public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override;

    // A Ctrl-C has arrived (readable from anywhere, also inside a blocking read).
    static bool requested();

signals:
    void interrupted();

private:
    QSocketNotifier* notifier = nullptr;
};
