/*
 * Builds the notice that some items could not be removed. Its default Show Items button asks the
 * controller to show them, and Close rejects the dialog.
 */
#include "app/UndeletableNotice.h"

#include "app/MessageDialog.h"
#include "app/UndeletableItems.h"
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

UndeletableNotice::UndeletableNotice(UndeletableItems& controller, QWidget* parent)
    : QDialog(parent)
    , showItems(new QPushButton(u"Show Items"_s, this))
{
    QVBoxLayout* layout = frameMessageDialog(
        this, u"undeletableNotice"_s, u"Some items could not be removed"_s, u"Some malware could not be deleted"_s,
        u"Quorvex removed what it could. A few items are still there; see which ones and remove them by hand."_s);
    auto* buttons = new QDialogButtonBox(this);
    showItems->setObjectName(u"showItems"_s);
    showItems->setDefault(true);
    buttons->addButton(showItems, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    // The controller is captured by reference, so it must outlive this dialog.
    connect(showItems, &QPushButton::clicked, this, [&controller] { controller.showItems(); });
    // Close has the reject role, so pressing it ends the dialog through reject().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
