/*
 * Runs the first-launch access card. Its buttons ask AccessGrants for the home folder, the
 * applications folder or the whole disk, and each answer comes back later to grantAnswered, which
 * marks the button as granted. homeGranted and applicationsGranted hold "DONE", "NONE" or nothing,
 * and Continue is enabled once both are filled, or at once after a whole-disk grant.
 * checkAtStartup shows the card and sets locked when the stored step is not done; accessDone
 * stores it as done, shows the status view, clears locked and emits finished.
 */
#include "app/AccessStep.h"

#include "app/AccessView.h"
#include "app/Alerts.h"
#include "app/Buttons.h"
#include "app/MainWindow.h"
#include "app/ScanController.h"
#include "scan/ScanSession.h"

#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

using namespace Qt::StringLiterals;

// Dereferences window.allowView, so the main window's access view must exist before this step is
// built.
AccessStep::AccessStep(const ShellOptions& shellOptions, MainWindow& mainWindow, ScanSession& scanSession,
                       ScanController& scanController, QObject* parent)
    : QObject(parent)
    , options(shellOptions)
    , window(mainWindow)
    , session(scanSession)
    , controller(scanController)
{
    AccessView& view = *window.allowView;
    connect(view.home, &QPushButton::clicked, this, [this] { grantFolder(AccessGrants::Grant::HomeFolder); });
    connect(view.apps, &QPushButton::clicked, this, [this] { grantFolder(AccessGrants::Grant::Applications); });
    connect(view.whole, &QPushButton::clicked, this, [this] { grantFolder(AccessGrants::Grant::WholeDisk); });
    connect(view.done, &QPushButton::clicked, this, &AccessStep::accessDone);
}

bool AccessStep::done() const
{
    return options.defaults->accessStepDone();
}

// A missing applications folder is noted before the card is shown, so the card already says so
// when it appears.
void AccessStep::checkAtStartup()
{
    if (!done()) {
        noteMissingApplicationsFolder();
        controller.showView(ScanController::View::Access);
        locked = true;
    } else {
        controller.showView(ScanController::View::Status);
    }
}

void AccessStep::alertNeeded()
{
    Alerts::warning(&window, u"Access Required"_s,
                    u"The application needs access to your files/folders in order to function properly. Allow your "
                    "Home and Applications folders, or the Whole Disk, then press Continue."_s);
}

void AccessStep::grantDone(QPushButton* button, QString& check)
{
    check = u"DONE"_s;
    showGranted(button);
}

// Unpolish and polish make the style sheet apply its rules for the new "granted" property again.
// Disabling the button stops a second request for the same grant.
void AccessStep::showGranted(QPushButton* button)
{
    // Granted: said in words on the card, which asks no more.
    Buttons::setImage(button, u"okAllow"_s);
    button->setText(button->accessibleName() + u"\nAllowed"_s);
    button->setProperty("granted", true);
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->setEnabled(false);
}

void AccessStep::enableDoneWhenReady()
{
    // Both markers are four characters long, so a size of 2 or more means filled. Granted home
    // with no applications folder gives "DONE" and "NONE", which enables Continue; an empty string
    // keeps it off.
    if (homeGranted.size() >= 2 && applicationsGranted.size() >= 2) {
        window.allowView->done->setEnabled(true);
        window.allowView->done->setFocus();
    }
}

// The existence test returns early when the folder is a directory, leaving applicationsGranted
// empty until the user grants it.
void AccessStep::noteMissingApplicationsFolder()
{
    // A system without an applications folder (this Linux machine's own, say) has nothing there
    // to allow: the card says so and the home folder is enough to continue.
    if (QFileInfo(AccessGrants(session.context()).applicationsFolder()).isDir()) {
        return;
    }
    applicationsGranted = u"NONE"_s;
    window.allowView->setNoApplicationsFolder();
}

void AccessStep::grantFolder(AccessGrants::Grant grant)
{
    // The question is a dialog of its own: its answer comes back here when it closes.
    QPointer<AccessStep> self(this);
    AccessGrants(session.context()).request(grant, [self, grant](const Result& granted) {
        if (self) {
            self->grantAnswered(grant, granted);
        }
    });
}

void AccessStep::grantAnswered(AccessGrants::Grant grant, const Result& granted)
{
    // A refusal only warns: no marker or button changes, so the same grant can be asked for again.
    if (!granted) {
        Alerts::warning(&window, u"Access to your files/folder is needed"_s, AccessGrants::neededFor(grant));
        return;
    }
    AccessView& view = *window.allowView;
    switch (grant) {
    case AccessGrants::Grant::HomeFolder:
        grantDone(view.home, homeGranted);
        enableDoneWhenReady();
        break;
    case AccessGrants::Grant::Applications:
        grantDone(view.apps, applicationsGranted);
        enableDoneWhenReady();
        break;
    // A whole-disk grant marks all three buttons but leaves both markers untouched, so Continue is
    // enabled here directly rather than through enableDoneWhenReady.
    case AccessGrants::Grant::WholeDisk:
        for (QPushButton* button : {view.whole, view.home, view.apps}) {
            showGranted(button);
        }
        view.done->setEnabled(true);
        view.done->setFocus();
        break;
    }
}

// The stored flag is what done() reads at the next checkAtStartup, which then goes straight to the
// status view. The results of writing and syncing it are ignored.
void AccessStep::accessDone()
{
    (void)options.defaults->setAccessStepDone();
    (void)options.defaults->synchronize();
    controller.showView(ScanController::View::Status);
    locked = false;
    emit finished();
}
