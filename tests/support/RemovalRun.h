#pragma once

#include "scan/ScanOutcome.h"
#include "scan/ScanSession.h"

#include <QSignalSpy>
#include <QStringList>

// How a removal ended: whether it finished, the alert it asked for (title and text), and whether
// it asked for the undeletable notice instead.
struct RemovalEnd {
    bool finished = false;
    QStringList alert;
    bool notice = false;
};

// Runs remove-all (or remove-selected) to its end. What the window would say comes from how it
// ended: the undeletable notice when some items could not be removed, else an alert.
inline RemovalEnd removeAndWait(ScanSession& session, bool selected = false)
{
    QSignalSpy finished(&session, &ScanSession::removalFinished);
    const bool started = selected ? session.results().removeSelected() : session.results().removeAll();
    RemovalEnd end;
    end.finished = started && finished.wait(20000);
    if (end.finished) {
        const auto report = finished.first().at(0).value<RemovalReport>();
        end.notice = !report.undeletable.isEmpty();
        if (!end.notice) {
            const auto [title, text] = ScanOutcome::removalMessage(report, finished.first().at(1).value<qsizetype>(),
                                                                   finished.first().at(2).value<qsizetype>());
            end.alert = QStringList{title, text};
        }
    }
    return end;
}
