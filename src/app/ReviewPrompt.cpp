/*
 * Shows a window-modal review sheet on the main window when the controller asks for one and the
 * reminder says it is due. "Write a Review" opens the review page and stores the short version as
 * rated, so the sheet stays away until that version changes. "Not Now" restarts the reminder's
 * count. The certification button opens its page and leaves the sheet up. A page that cannot be
 * opened is reported in a warning over the window.
 */
#include "app/ReviewPrompt.h"
#include "app/ScanController.h"

#include "app/AppConfig.h"
#include "app/Alerts.h"
#include "app/MessageDialog.h"
#include "base/Settings.h"
#include "platform/Workspace.h"
#include "scan/ScanSession.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ReviewPrompt::ReviewPrompt(ScanController& controller, std::shared_ptr<Settings> defaults, Workspace& workspace, QWidget* window)
    : QObject(window)
    , controller(controller)
    , defaults(std::move(defaults))
    , workspace(workspace)
    , sheet(new QDialog(window))
{
    QVBoxLayout* layout = frameMessageDialog(sheet, u"review"_s, u"Enjoying Quorvex?"_s, u"Enjoying Quorvex?"_s,
                                             u"A short review helps others find a tool they can trust."_s);
    sheet->setWindowModality(Qt::WindowModal);
    auto* certification = new QPushButton(u"How independent testers rated Quorvex"_s, sheet);
    certification->setToolTip(u"Opens the test results on the web site"_s);
    certification->setObjectName(u"openCertification"_s);
    certification->setFlat(true);
    auto* buttons = new QDialogButtonBox(sheet);
    QPushButton* write = buttons->addButton(u"Write a Review"_s, QDialogButtonBox::AcceptRole);
    write->setObjectName(u"writeFeedback"_s);
    QPushButton* close = buttons->addButton(u"Not Now"_s, QDialogButtonBox::RejectRole);
    close->setObjectName(u"closeFeedback"_s);
    layout->addWidget(certification, 0, Qt::AlignLeft);
    layout->addWidget(buttons);
    connect(write, &QPushButton::clicked, this, &ReviewPrompt::writeFeedback);
    connect(close, &QPushButton::clicked, this, &ReviewPrompt::closeFeedback);
    // Escape closes the sheet the way "Not Now" does.
    connect(sheet, &QDialog::rejected, this, &ReviewPrompt::closeFeedback);
    connect(certification, &QPushButton::clicked, this, &ReviewPrompt::openCertification);
    connect(&controller, &ScanController::reviewRequested, this, &ReviewPrompt::showReview);
}

void ReviewPrompt::showReview()
{
    // Rated this version already: asked again after a new one.
    const QString rated = defaults->ratedVersion();
    // No sheet while one is already up, while not due, or once this version is rated; an empty
    // rated version never blocks.
    if (sheet->isVisible() || !reminder.isDue(*defaults) || (!rated.isEmpty() && rated == AppConfig::shortVersion())) {
        return;
    }
    // Never over what the user is looking at: results, the undeletable list, an alert.
    if (controller.view() != ScanController::View::Status || controller.undeletableNoticeShown() ||
        QApplication::activeModalWidget() != nullptr) {
        return;
    }
    // open() returns at once; the buttons' slots handle the answer.
    sheet->open();
}

void ReviewPrompt::closeFeedback()
{
    // Only a visible sheet restarts the count, so a second close does not push the next prompt
    // further away.
    if (!sheet->isVisible()) {
        return;
    }
    sheet->hide();
    // Asked again after as many uses and days as the first time.
    reminder.remindLater(*defaults);
}

void ReviewPrompt::writeFeedback()
{
    // Hidden first, so a failure alert appears over the window and not over the sheet.
    sheet->hide();
    if (const Result opened = workspace.openURL(AppConfig::reviewPage()); !opened) {
        Alerts::warning(sheet->parentWidget(), u"The page was not opened"_s, opened.reason());
    }
    (void)defaults->setRatedVersion(AppConfig::shortVersion());
}

void ReviewPrompt::openCertification()
{
    // The sheet stays open, so the user can still answer it.
    if (const Result opened = workspace.openURL(AppConfig::certificationPage()); !opened) {
        Alerts::warning(sheet->parentWidget(), u"The page was not opened"_s, opened.reason());
    }
}


