#include "app/ReviewPrompt.h"

#include "app/AppConfig.h"
#include "app/MessageDialog.h"
#include "base/Settings.h"
#include "platform/Workspace.h"
#include "scan/ScanSession.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ReviewPrompt::ReviewPrompt(ScanSession& session, std::shared_ptr<Settings> defaults, Workspace& workspace, QWidget* window)
    : QObject(window)
    , session(session)
    , defaults(std::move(defaults))
    , workspace(workspace)
    , sheet(new QDialog(window))
{
    QVBoxLayout* layout = frameMessageDialog(sheet, u"review"_s, u"Enjoying Quorvex?"_s, u"Enjoying Quorvex?"_s,
                                             u"A short review helps others find a tool they can trust."_s);
    sheet->setWindowModality(Qt::WindowModal);
    auto* certification = new QPushButton(u"Independent certification"_s, sheet);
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
    connect(&session, &ScanSession::reviewRequested, this, &ReviewPrompt::showReview);
}

void ReviewPrompt::showReview()
{
    if (!sheet->isVisible()) {
        sheet->open();
    }
}

void ReviewPrompt::closeFeedback()
{
    sheet->hide();
    neverAsk();
}

void ReviewPrompt::writeFeedback()
{
    sheet->hide();
    workspace.openURL(AppConfig::reviewPage());
    (void)defaults->setString(u"versiune"_s, AppConfig::shortVersion());
    neverAsk();
    emit endOtherSheets();
}

void ReviewPrompt::openCertification()
{
    workspace.openURL(AppConfig::certificationPage());
}

void ReviewPrompt::neverAsk()
{
    session.showView(ScanProgress::View::Status);
}

SettingsWindow::SettingsWindow(QWidget* parent)
    : QDialog(parent)
    , neverAskReview(new QCheckBox(u"Don't ask me to review Quorvex"_s, this))
    , startAtLogin(new QCheckBox(u"Start Quorvex when I log in"_s, this))
    , systemSignatures(new QCheckBox(u"Full and custom scans also use the system's ClamAV signatures (slower to load, "
                                     "far more threats)"_s,
                                     this))
{
    setObjectName(u"settingsWindow"_s);
    setWindowTitle(u"Settings"_s);
    neverAskReview->setObjectName(u"neverAskReview"_s);
    auto* layout = new QVBoxLayout(this);
    startAtLogin->setObjectName(u"startAtLogin"_s);
    layout->addWidget(startAtLogin);
    layout->addWidget(neverAskReview);
    systemSignatures->setObjectName(u"systemSignatures"_s);
    layout->addWidget(systemSignatures);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

FirstRunWindow::FirstRunWindow(QWidget* parent)
    : QDialog(parent)
    , start(new QPushButton(u"Get Started"_s, this))
{
    QVBoxLayout* layout = frameMessageDialog(
        this, u"firstRunWindow"_s, u"Welcome to Quorvex"_s, u"Welcome to Quorvex"_s,
        u"Quorvex looks for malware and adware where it hides: launch agents, browser extensions, applications "
        "and your downloads. Allow access to your files, then run a quick scan. Nothing is removed until you say "
        "so."_s);
    start->setObjectName(u"closeFirstRunWindow"_s);
    start->setDefault(true);
    layout->addWidget(start, 0, Qt::AlignRight);
}

SupportWindow::SupportWindow(QWidget* parent)
    : QDialog(parent)
    , withReport(new QPushButton(u"Email Support with the System Report"_s, this))
    , noReport(new QPushButton(u"Email Support"_s, this))
{
    QVBoxLayout* layout = frameMessageDialog(
        this, u"supportWindow"_s, u"Support"_s, u"How can we help?"_s,
        u"Write to us from your mail program. The system report lists the applications, extensions and launch "
        "items of your Mac; it helps us find what troubles it."_s);
    withReport->setObjectName(u"contactWithReport"_s);
    noReport->setObjectName(u"contactNoReport"_s);
    layout->addWidget(withReport);
    layout->addWidget(noReport);
}
