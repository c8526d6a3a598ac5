// The shell's access step: the folders granted at the first start and what is asked at every start.
#include "app/ApplicationShell.h"
#include "app/FirstRunWindow.h"
#include "app/HiddenFilesWindow.h"
#include "app/SettingsWindow.h"
#include "app/SupportWindow.h"
#include "app/UndeletableNotice.h"
#include "app/UpdateInScanWindow.h"
#include "database/DatabaseKeys.h"
#include "app/AccessView.h"
#include "app/Alerts.h"
#include "app/AppConfig.h"
#include "app/Buttons.h"
#include "app/DialogAccessPrompt.h"
#include "app/DialogOpenPanel.h"
#include "app/ReviewPrompt.h"
#include "app/MainWindow.h"
#include "app/NamedImages.h"
#include "app/StatusView.h"
#include "app/ScanPresenter.h"
#include "app/UndeletableView.h"
#include "app/LiveAlertWindow.h"
#include "report/SupportReport.h"
#include "cleaner/BrowserCleaner.h"
#include "database/ListDatabase.h"
#include "platform/AutostartEntry.h"
#include "app/UpdateView.h"
#include "platform/DesktopNotifier.h"
#include "app/QuarantineSection.h"
#include "appdata/ScanHistory.h"
#include "realtime/LiveDetection.h"
#include "app/UpdateSection.h"
#include "database/DatabaseStore.h"
#include "platform/AccessGrants.h"
#include "platform/SystemPasteboard.h"
#include "app/ReviewReminder.h"
#include "platform/LocalEventLog.h"
#include "platform/DesktopWorkspace.h"
#include "app/UndeletableItems.h"
#include "scan/ScanSession.h"
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

// Reads the flag kept in the defaults; only accessDone sets it, so it stays false until the user
// presses Done once.
bool ApplicationShell::accessStepDone() const
{
    return options.defaults->accessStepDone();
}

void ApplicationShell::checkAccessAtStartup()
{
    // The missing applications folder is noted before the access view is shown, so the card
    // already says there is nothing to allow there. The sections stay locked until accessDone
    // clears the lock. presentSession runs on both paths.
    if (!accessStepDone()) {
        noteMissingApplicationsFolder();
        scanSession->showView(ScanProgress::View::Access);
        locked = true;
    } else {
        scanSession->showView(ScanProgress::View::Status);
    }
    presentSession();
}

void ApplicationShell::alertAccessNeeded()
{
    Alerts::warning(mainWindow.get(), u"Access Required"_s,
                    u"The application needs access to your files/folders in order to function properly. Allow your "
                    "Home and Applications folders, or the Whole Disk, then press Continue."_s);
}

// Marks one folder's card as granted. The "DONE" it writes is what enableDoneWhenReady counts. An
// empty string means the folder is not yet granted.
void ApplicationShell::grantDone(QPushButton* button, QString& check)
{
    check = u"DONE"_s;
    showGranted(button);
}

void ApplicationShell::showGranted(QPushButton* button)
{
    // Granted: said in words on the card, which asks no more.
    Buttons::setImage(button, u"okAllow"_s);
    button->setText(button->accessibleName() + u"\nAllowed"_s);
    button->setProperty("granted", true);
    // The stylesheet may select on the "granted" property, and a changed dynamic property only
    // takes effect after the style is applied again.
    button->style()->unpolish(button);
    button->style()->polish(button);
    // Disabled so a granted folder cannot be asked for twice.
    button->setEnabled(false);
}

void ApplicationShell::enableDoneWhenReady()
{
    // Both strings start empty (size 0). Each becomes "DONE" when granted, or "NONE" when there is
    // no applications folder (size 4 each). For example, home "DONE" and applications "NONE" gives
    // 4 and 4, so Done is enabled with the home folder alone.
    if (homeGranted.size() >= 2 && applicationsGranted.size() >= 2) {
        mainWindow->allowView->done->setEnabled(true);
        mainWindow->allowView->done->setFocus();
    }
}

void ApplicationShell::noteMissingApplicationsFolder()
{
    // A system without an applications folder (this Linux machine's own, say) has nothing there
    // to allow: the card says so and the home folder is enough to continue.
    if (QFileInfo(AccessGrants(scanSession->context()).applicationsFolder()).isDir()) {
        return;
    }
    // Counts as answered for enableDoneWhenReady without any grant ever being requested.
    applicationsGranted = u"NONE"_s;
    mainWindow->allowView->setNoApplicationsFolder();
}

void ApplicationShell::grantFolder(AccessGrants::Grant grant)
{
    // The question is a dialog of its own: its answer comes back here when it closes.
    QPointer<ApplicationShell> self(this);
    AccessGrants(scanSession->context()).request(grant, [self, grant](const Result& granted) {
        if (self) {
            self->grantAnswered(grant, granted);
        }
    });
}

void ApplicationShell::grantAnswered(AccessGrants::Grant grant, const Result& granted)
{
    // A refusal leaves the card's button enabled, so the user can ask again after reading why that
    // grant is needed.
    if (!granted) {
        Alerts::warning(mainWindow.get(), u"Access to your files/folder is needed"_s, AccessGrants::neededFor(grant));
        return;
    }
    AccessView& view = *mainWindow->allowView;
    switch (grant) {
    case AccessGrants::Grant::HomeFolder:
        grantDone(view.home, homeGranted);
        enableDoneWhenReady();
        break;
    case AccessGrants::Grant::Applications:
        grantDone(view.apps, applicationsGranted);
        enableDoneWhenReady();
        break;
    // The whole disk covers home and applications as well. All three buttons show as allowed and
    // Done is enabled directly, without going through the two marker strings.
    case AccessGrants::Grant::WholeDisk:
        for (QPushButton* button : {view.whole, view.home, view.apps}) {
            showGranted(button);
        }
        view.done->setEnabled(true);
        view.done->setFocus();
        break;
    }
}

// The flag is written and synchronized before anything else, so the next start goes straight to
// the status view. Only after the step are the support report gathered and live detection started
// at launch; a first start does neither before this.
void ApplicationShell::accessDone()
{
    (void)options.defaults->setAccessStepDone();
    (void)options.defaults->synchronize();
    scanSession->showView(ScanProgress::View::Status);
    locked = false;
    report->gather();
    live->startAtLaunch();
}

QString ApplicationShell::realHomeFolder() const
{
    // The user's home folder from the configured locations, which may differ from the process's
    // own home.
    return options.locations.realHome();
}
