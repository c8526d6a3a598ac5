/*
 * Builds the always-on-top alert that lists suspicious applications; each row keeps its path in
 * its user data and shows another text. addApplication adds a path once, selects it and brings the
 * window forward; forget removes a path and hides the window when the list empties. present sets
 * the heading's count and enables Show and Quarantine only when chosenPath finds a path.
 */
#include "app/LiveAlertWindow.h"
#include "app/Alerts.h"

#include "app/Buttons.h"
#include "platform/Workspace.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

LiveAlertWindow::LiveAlertWindow(Workspace& workspace, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , heading(new QLabel(this))
    , applications(new QListWidget(this))
    , reveal(new QPushButton(u"Show in File Manager"_s, this))
    , quarantine(new QPushButton(u"Quarantine"_s, this))
    , workspace(workspace)
{
    setObjectName(u"liveDetected"_s);
    setWindowTitle(u"Suspicious application"_s);
    heading->setObjectName(u"liveHeading"_s);
    heading->setProperty("headline", true);
    heading->setProperty("threat", true);
    heading->setWordWrap(true);
    applications->setObjectName(u"liveApplications"_s);
    applications->setSelectionMode(QAbstractItemView::SingleSelection);
    applications->setMaximumHeight(120);
    reveal->setObjectName(u"revealInFinderAlert"_s);
    Buttons::setImage(reveal, u"reveal"_s);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(reveal, QDialogButtonBox::ActionRole);
    quarantine->setObjectName(u"quarantineLive"_s);
    quarantine->setToolTip(u"Move the chosen application into the quarantine, from where it can be restored"_s);
    buttons->addButton(quarantine, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(new QLabel(u"Target: Applications Folder"_s, this));
    layout->addWidget(applications);
    layout->addWidget(buttons);
    connect(reveal, &QPushButton::clicked, this, &LiveAlertWindow::revealInFinderAlert);
    // Close only hides, so the listed applications stay for the next alert.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    connect(applications, &QListWidget::itemSelectionChanged, this, &LiveAlertWindow::present);
    // Called once so the empty window starts with the singular heading and both actions disabled.
    present();
}

void LiveAlertWindow::addApplication(const QString& path, const QString& shown)
{
    QListWidgetItem* item = nullptr;
    // Looked up by path, so an application reported twice gets one row and keeps its first text.
    for (int row = 0; row < applications->count() && !item; ++row) {
        if (applications->item(row)->data(Qt::UserRole).toString() == path) {
            item = applications->item(row);
        }
    }
    if (!item) {
        item = new QListWidgetItem(shown, applications);
        item->setData(Qt::UserRole, path);
        item->setToolTip(shown);
    }
    applications->setCurrentItem(item);
    present();
    show();
    raise();
    activateWindow();
}

void LiveAlertWindow::forget(const QString& path)
{
    // Walks backwards so taking a row does not shift those still to check; takeItem hands the item
    // over, so it is deleted here.
    for (int row = applications->count() - 1; row >= 0; --row) {
        if (applications->item(row)->data(Qt::UserRole).toString() == path) {
            delete applications->takeItem(row);
        }
    }
    if (applications->count() == 0) {
        hide();
    } else if (!applications->currentItem()) {
        applications->setCurrentRow(0);
    }
    present();
}

QStringList LiveAlertWindow::paths() const
{
    QStringList listed;
    for (int row = 0; row < applications->count(); ++row) {
        listed.append(applications->item(row)->data(Qt::UserRole).toString());
    }
    return listed;
}

QString LiveAlertWindow::chosenPath() const
{
    const QList<QListWidgetItem*> chosen = applications->selectedItems();
    if (!chosen.isEmpty()) {
        return chosen.first()->data(Qt::UserRole).toString();
    }
    // With nothing selected, a single listed application counts as chosen; with two or more, none
    // does.
    return applications->count() == 1 ? applications->item(0)->data(Qt::UserRole).toString() : QString();
}

void LiveAlertWindow::present()
{
    const int count = applications->count();
    // Counts of 0 and 1 both read as one application.
    heading->setText(count <= 1 ? u"Quorvex has identified a suspicious application"_s
                                : u"Quorvex has identified %1 suspicious applications"_s.arg(count));
    const bool chosen = !chosenPath().isEmpty();
    reveal->setEnabled(chosen);
    quarantine->setEnabled(chosen);
}

void LiveAlertWindow::revealInFinderAlert()
{
    const QString path = chosenPath();
    // The button is disabled while no path is chosen; a failure to show the item is a warning over
    // this window.
    if (const Result result = workspace.selectFile(path, path); !result) {
        Alerts::warning(this, u"The item cannot be shown"_s, result.reason());
    }
}
