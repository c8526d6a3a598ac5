#include "app/LiveAlertWindow.h"
#include "app/Alerts.h"

#include "app/Buttons.h"
#include "platform/Workspace.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

LiveAlertWindow::LiveAlertWindow(Workspace& workspace, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , livePath(new QLabel(this))
    , reveal(new QPushButton(u"Show in File Manager"_s, this))
    , quarantine(new QPushButton(u"Quarantine"_s, this))
    , workspace(workspace)
{
    setObjectName(u"liveDetected"_s);
    setWindowTitle(u"Suspicious application"_s);
    auto* title = new QLabel(u"Quorvex has identified a suspicious application"_s, this);
    title->setProperty("headline", true);
    title->setProperty("threat", true);
    livePath->setObjectName(u"livePath"_s);
    livePath->setTextFormat(Qt::PlainText);
    livePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    livePath->setWordWrap(true);
    reveal->setObjectName(u"revealInFinderAlert"_s);
    Buttons::setImage(reveal, u"reveal"_s);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(reveal, QDialogButtonBox::ActionRole);
    quarantine->setObjectName(u"quarantineLive"_s);
    quarantine->setToolTip(u"Move the application into the quarantine, from where it can be restored"_s);
    buttons->addButton(quarantine, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(new QLabel(u"Target: Applications Folder"_s, this));
    layout->addWidget(livePath);
    layout->addWidget(buttons);
    connect(reveal, &QPushButton::clicked, this, &LiveAlertWindow::revealInFinderAlert);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    connect(quarantine, &QPushButton::clicked, this, &QDialog::hide);
}

void LiveAlertWindow::showPath(const QString& path)
{
    livePath->setText(path);
    show();
    raise();
    activateWindow();
}

void LiveAlertWindow::revealInFinderAlert()
{
    const QString path = livePath->text();
    if (const Result shown = workspace.selectFile(path, path); !shown) {
        Alerts::warning(this, u"The item cannot be shown"_s, shown.reason());
    }
}
