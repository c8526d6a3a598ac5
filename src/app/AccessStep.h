#pragma once

#include "app/ShellOptions.h"
#include "base/Result.h"
#include "platform/AccessGrants.h"

#include <QObject>
#include <QString>

class MainWindow;
class QPushButton;
class ScanSession;

// The access step of the first start: the home and applications folders (or the whole disk)
// allowed one by one, each card saying so once granted, and Continue once enough is. Until it is
// done, the window's sections only show the access alert. Main thread only.
class AccessStep : public QObject {
    Q_OBJECT

public:
    AccessStep(const ShellOptions& options, MainWindow& window, ScanSession& session, class ScanController& controller,
               QObject* parent = nullptr);

    // Whether the step was done at an earlier start.
    bool done() const;
    // At every start: the access view while the step is not done (the sections locked), else the
    // status.
    void checkAtStartup();
    // Whether the section buttons only show the access alert.
    bool sectionsLocked() const { return locked; }
    // The alert of a section chosen while locked.
    void alertNeeded();
    // Asks for a grant; the cards follow the answer.
    void grantFolder(AccessGrants::Grant grant);

signals:
    // Continue was pressed: the sections are open, and what waited for access may start.
    void finished();

private:
    void grantAnswered(AccessGrants::Grant grant, const Result& granted);
    void grantDone(QPushButton* button, QString& check);
    void showGranted(QPushButton* button);
    void enableDoneWhenReady();
    void noteMissingApplicationsFolder();
    void accessDone();

    const ShellOptions& options;
    MainWindow& window;
    ScanSession& session;
    class ScanController& controller;
    // "DONE" once the folder was granted in this run; "NONE" when there is no such folder.
    QString homeGranted;
    QString applicationsGranted;
    bool locked = false;
};
