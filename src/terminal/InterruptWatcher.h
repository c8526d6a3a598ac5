#pragma once

#include <QList>
#include <QObject>

#include <csignal>

class QSocketNotifier;

// Turns Ctrl-C (SIGINT), or each of the signals given, into a signal on the main thread, so a
// running scan can stop and print what it found, or the window can end as when it is closed. A
// second one ends the program at once. One at a time per process.
class InterruptWatcher : public QObject {
    Q_OBJECT

public:
    explicit InterruptWatcher(QObject* parent = nullptr, const QList<int>& watched = {SIGINT});
    ~InterruptWatcher() override;

    // A Ctrl-C has arrived (readable from anywhere, also inside a blocking read).
    static bool requested();

signals:
    void interrupted();

private:
    QSocketNotifier* notifier = nullptr;
    QList<int> watched;
};
