/*
 * Builds the always-on-top alert for one new persistent item: a red headline, a selectable
 * plain-text description, and Show in File Manager, Allow and Quarantine beside Close. Only hiding
 * is wired here; the owner connects what each action does, and showItem fills the alert and brings
 * it forward.
 */
#include "app/PersistenceAlertWindow.h"

#include "app/Buttons.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

PersistenceAlertWindow::PersistenceAlertWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , description(new QLabel(this))
    , quarantine(new QPushButton(u"Quarantine"_s, this))
    , allow(new QPushButton(u"Allow"_s, this))
    , reveal(new QPushButton(u"Show in File Manager"_s, this))
{
    setObjectName(u"persistenceAlert"_s);
    setWindowTitle(u"Something new will start on its own"_s);
    auto* title = new QLabel(u"Something new will start on its own"_s, this);
    title->setProperty("headline", true);
    title->setProperty("threat", true);
    description->setObjectName(u"persistenceDescription"_s);
    // Plain text makes item names or paths containing markup characters show exactly as written.
    description->setTextFormat(Qt::PlainText);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    description->setWordWrap(true);
    description->setMinimumWidth(420);
    quarantine->setObjectName(u"quarantinePersistent"_s);
    quarantine->setToolTip(u"Move the item into the quarantine, from where it can be restored"_s);
    allow->setObjectName(u"allowPersistent"_s);
    reveal->setObjectName(u"revealPersistent"_s);
    Buttons::setImage(reveal, u"reveal"_s);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(reveal, QDialogButtonBox::ActionRole);
    buttons->addButton(allow, QDialogButtonBox::ActionRole);
    buttons->addButton(quarantine, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addWidget(buttons);
    // Close, Allow and Quarantine hide the alert. Reveal leaves it open so the description can
    // still be read.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    connect(quarantine, &QPushButton::clicked, this, &QDialog::hide);
    connect(allow, &QPushButton::clicked, this, &QDialog::hide);
}

void PersistenceAlertWindow::showItem(const QString& text, const QString& shown)
{
    // Kept so the buttons act on this item; a later showItem replaces it together with the text.
    file = shown;
    description->setText(text);
    show();
    // raise and activateWindow also bring forward an alert that is already open, now showing the
    // newest item.
    raise();
    activateWindow();
}
