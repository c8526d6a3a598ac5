#include "app/ApplicationShell.h"

#include "app/MainWindow.h"
#include "app/NamedImages.h"
#include "realtime/LiveDetection.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

// Where the application goes when its window closes: the tray where there is one, else asked
// once whether real-time protection goes on in the background.

void ApplicationShell::putInTray()
{
    // Closing the window keeps the application in the tray where there is one; without a tray,
    // closing it ends the application, so nothing invisible is left running.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = new QSystemTrayIcon(NamedImages::icon(u"tray"_s), this);
        tray->setToolTip(u"Quorvex"_s);
        auto* menu = new QMenu(mainWindow.get());
        connect(menu->addAction(u"Open Quorvex"_s), &QAction::triggered, this, &ApplicationShell::showMainWindow);
        menu->addSeparator();
        connect(menu->addAction(u"Quit"_s), &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        tray->setContextMenu(menu);
        connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                showMainWindow();
            }
        });
        tray->show();
        mainWindow->setHideOnClose(true);
        QApplication::setQuitOnLastWindowClosed(false);
    }
}

bool ApplicationShell::mayCloseWindow()
{
    // Without a tray, closing the window would end the protection in silence: asked once,
    // and the answer kept.
    if (!live->isOn()) {
        return true;
    }
    const Settings::CloseChoice choice = options.defaults->closeWithProtection();
    if (choice == Settings::CloseChoice::Quit) {
        return true;
    }
    if (choice == Settings::CloseChoice::Background) {
        keepProtectingInBackground();
        return false;
    }
    auto* question = new QMessageBox(QMessageBox::Question, u"Keep protecting in the background?"_s,
                                     u"Real-time protection is on"_s, QMessageBox::NoButton, mainWindow.get());
    question->setObjectName(u"closeQuestion"_s);
    question->setInformativeText(
        u"Quorvex can keep watching the applications folder with its window closed (start Quorvex again to bring "
        "the window back), or quit and stop protecting. Your answer is remembered; Quit in the menu always quits."_s);
    QPushButton* keep = question->addButton(u"Keep Protecting"_s, QMessageBox::AcceptRole);
    keep->setObjectName(u"keepProtecting"_s);
    question->addButton(u"Quit"_s, QMessageBox::DestructiveRole)->setObjectName(u"quitNow"_s);
    question->setDefaultButton(keep);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    connect(question, &QMessageBox::finished, this, [this, question, keep](int) {
        if (question->clickedButton() == nullptr) {
            return; // Closed without an answer: nothing changes.
        }
        const bool background = question->clickedButton() == keep;
        (void)options.defaults->setCloseWithProtection(background ? Settings::CloseChoice::Background
                                                                    : Settings::CloseChoice::Quit);
        if (background) {
            keepProtectingInBackground();
        } else {
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    });
    question->open();
    return false;
}

void ApplicationShell::keepProtectingInBackground()
{
    QApplication::setQuitOnLastWindowClosed(false);
    mainWindow->hide();
}
