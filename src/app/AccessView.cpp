/*
 * Builds the access view's widgets and places them on a grid: a headline and an explanation across
 * three columns, the three grant cards side by side, and Continue at the right beneath them. The
 * view has no logic of its own; its public buttons are wired, enabled and relabelled by the code
 * that drives it.
 */
#include "app/AccessView.h"

#include "app/Buttons.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Every card takes the same form: the object name and the "card" property select it for styling,
// and the text doubles as accessible name and tooltip, which setNoApplicationsFolder later reads
// back.
QPushButton* grantButton(const QString& name, const QString& image, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setToolTip(text);
    button->setIconSize(QSize(48, 48));
    button->setMinimumHeight(96);
    button->setProperty("card", true);
    Buttons::setImage(button, image);
    return button;
}

} // namespace

AccessView::AccessView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"allowView"_s);
    auto* layout = new QGridLayout(this);
    auto* title = new QLabel(u"Allow access to your files"_s, this);
    title->setProperty("headline", true);
    explanation = new QLabel(u"Quorvex reads the places where threats hide. Allow your home folder and your "
                             "Applications folder, or the whole disk. You are asked once; your choice is "
                             "remembered."_s,
                             this);
    explanation->setWordWrap(true);
    home = grantButton(u"home"_s, u"allow_home"_s, u"Home Folder"_s, this);
    apps = grantButton(u"apps"_s, u"allow_apps"_s, u"Applications Folder"_s, this);
    whole = grantButton(u"whole"_s, u"allow_whole"_s, u"Whole Disk"_s, this);
    done = new QPushButton(u"Continue"_s, this);
    done->setObjectName(u"done"_s);
    done->setToolTip(u"Continue once the folders are allowed"_s);
    done->setProperty("primary", true);
    // The view never enables Continue itself; whoever drives the view turns it on.
    done->setEnabled(false);

    layout->addWidget(title, 0, 0, 1, 3);
    layout->addWidget(explanation, 1, 0, 1, 3);
    layout->addWidget(home, 2, 0);
    layout->addWidget(apps, 2, 1);
    layout->addWidget(whole, 2, 2);
    layout->addWidget(done, 3, 2, Qt::AlignRight);
    layout->setRowStretch(4, 1);
}

void AccessView::setNoApplicationsFolder()
{
    explanation->setText(u"Quorvex reads the places where threats hide. This system has no Applications folder: "
                         "allow your home folder, or the whole disk. You are asked once; your choice is "
                         "remembered."_s);
    // The note is appended to the unchanged accessible name rather than to the current text, so a
    // second call still gives one note and not two.
    apps->setText(apps->accessibleName() + u"\nNot on this system"_s);
    apps->setToolTip(u"This system has no /Applications folder: allowing your home folder is enough."_s);
    apps->setEnabled(false);
}
