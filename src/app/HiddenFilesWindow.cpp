/*
 * Builds the dialog that explains hidden items on the shared message frame: the command that shows
 * hidden files, buttons to open a terminal or copy that command, and one to show the item anyway.
 * Each button only forwards to the UndeletableItems controller, and the copied label follows its
 * copiedChanged signal. The controller is captured by reference, so it must outlive this dialog.
 */
#include "app/HiddenFilesWindow.h"

#include "app/Buttons.h"
#include "app/MessageDialog.h"
#include "app/UndeletableItems.h"
#include "platform/DesktopTexts.h"
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

HiddenFilesWindow::HiddenFilesWindow(UndeletableItems& controller, QWidget* parent)
    : QDialog(parent)
    , terminal(new QPushButton(u"Open Terminal"_s, this))
    , copy(new QPushButton(u"Copy Command"_s, this))
    , reveal(new QPushButton(u"Show Anyway"_s, this))
    , copied(new QLabel(this))
{
    QVBoxLayout* layout = frameMessageDialog(
        this, u"hiddenFilesWindow"_s, u"Hidden item"_s, u"This item is hidden"_s, DesktopTexts::showHiddenFilesHowTo());
    auto* command = new QLabel(UndeletableItems::showHiddenFilesCommand(), this);
    command->setObjectName(u"showHiddenCommand"_s);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setProperty("code", true);
    terminal->setObjectName(u"openTerminal"_s);
    Buttons::setImage(terminal, u"terminal"_s);
    copy->setObjectName(u"copyCommand"_s);
    Buttons::setImage(copy, u"copy"_s);
    reveal->setObjectName(u"hiddenFilesUnderstood"_s);
    Buttons::setImage(reveal, u"reveal"_s);
    copied->setObjectName(u"copied"_s);
    auto* row = new QHBoxLayout;
    row->addWidget(terminal);
    row->addWidget(copy);
    row->addWidget(copied);
    row->addStretch(1);
    row->addWidget(reveal);
    layout->addWidget(command);
    layout->addLayout(row);
    // Where a key of the file manager does it, there is no command to copy or paste.
    const bool withCommand = !UndeletableItems::showHiddenFilesCommand().isEmpty();
    // The casts give the list one element type; with no command, the label and both command
    // buttons are hidden, leaving the how-to text and Show Anyway.
    for (QWidget* part : {static_cast<QWidget*>(command), static_cast<QWidget*>(terminal), static_cast<QWidget*>(copy)}) {
        part->setVisible(withCommand);
    }
    connect(terminal, &QPushButton::clicked, this, [&controller] { controller.openTerminalHere(); });
    connect(copy, &QPushButton::clicked, this, [&controller] { controller.copyCommand(); });
    // The label shows whatever text the controller holds at each change.
    connect(&controller, &UndeletableItems::copiedChanged, this, [this, &controller] { copied->setText(controller.copied()); });
    // The controller hears that the explanation was understood before accept closes the dialog.
    connect(reveal, &QPushButton::clicked, this, [this, &controller] {
        controller.hiddenFilesUnderstood();
        accept();
    });
}
