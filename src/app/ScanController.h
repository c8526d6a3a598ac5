#pragma once

#include "base/Settings.h"

#include <QObject>
#include <QString>

#include <memory>

class ScanSession;
struct RemovalReport;

// What the window makes of a scan and its removal: which section is in front (the results when
// a scan found something, the scan section with its message otherwise), whether that message is
// in view, the alert or the undeletable notice after a removal, and when to ask for a review
// (after a clean scan, or after everything was removed and that alert was closed). The session
// says what happened; this decides what is shown. Main thread only.
class ScanController : public QObject {
    Q_OBJECT

public:
    // The section in front of the main window's container: the scan's own views and the others
    // that share the container.
    enum class View { Status, Scan, Results, Undeletable, BrowserClean, Update, Access, Quarantine, History, Persistence };

    ScanController(ScanSession& session, std::shared_ptr<Settings> defaults, QObject* parent = nullptr);

    View view() const { return current; }
    // Puts a view in front.
    void showView(View view);
    // The scan section says how the last scan ended (until it is chosen again).
    bool outcomeShown() const { return outcomeInView; }
    void clearResultMessage();
    // The undeletable notice is in front; it was ordered out.
    bool undeletableNoticeShown() const { return noticeInView; }
    void closeUndeletableNotice();
    // The results' Close: back to the scan section.
    void closeResults();
    // The alert of a removal was closed: after the success alert the status view comes back and
    // the review sheet may follow.
    void removalAlertClosed();
    // Asks for the review sheet while the user has not answered it.
    void requestReviewIfUnanswered();

signals:
    // The view in front or what it says changed.
    void changed();
    // The review prompt should be shown as a sheet on the main window.
    void reviewRequested();
    // A removal ended without the undeletable notice: show an alert for `report` (everything
    // removed, items not removed, or some that remain); `detected` items were in the results
    // before it and `remaining` are still there. removalAlertClosed follows.
    void removalAlert(const RemovalReport& report, qsizetype detected, qsizetype remaining);
    // Bring the undeletable notice to the front: some items could not be removed.
    void undeletableNoticeRequested();

private:
    void scanStarted();
    void scanEnded();
    void removalFinished(const RemovalReport& report, qsizetype detected, qsizetype remaining);

    ScanSession& session;
    std::shared_ptr<Settings> defaults;
    View current = View::Status;
    bool outcomeInView = false;
    bool noticeInView = false;
    // The alert shown last said every item was removed.
    bool successAlertShown = false;
};
