/*
 * Builds the first-launch welcome dialog on the shared message frame and adds one default button;
 * the button is public and not connected here, so whoever shows the dialog wires it.
 */
#include "app/FirstRunWindow.h"

#include "app/MessageDialog.h"
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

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
    // Default, so Return presses it.
    start->setDefault(true);
    layout->addWidget(start, 0, Qt::AlignRight);
}
