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

// Runs remove-all (or remove-selected) to its end.
inline RemovalEnd removeAndWait(ScanSession& session, bool selected = false)
{
    QSignalSpy finished(&session, &ScanSession::removalFinished);
    QSignalSpy alert(&session, &ScanSession::removalAlert);
    QSignalSpy notice(&session, &ScanSession::undeletableNoticeRequested);
    const bool started = selected ? session.results().removeSelected() : session.results().removeAll();
    RemovalEnd end;
    end.finished = started && finished.wait(20000);
    if (!alert.isEmpty()) {
        const auto [title, text] = ScanOutcome::removalMessage(alert.first().at(0).value<RemovalReport>(),
                                                               alert.first().at(1).value<qsizetype>(),
                                                               alert.first().at(2).value<qsizetype>());
        end.alert = QStringList{title, text};
    }
    end.notice = !notice.isEmpty();
    return end;
}
