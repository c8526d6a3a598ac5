/*
 * Builds the support dialog on the shared message frame: the explanation text, two buttons for the
 * support e-mails and a Close box. Only Close is connected in the constructor, and it rejects the
 * dialog. The e-mail buttons are public members with object names of their own.
 */
#include "app/SupportWindow.h"

#include "app/MessageDialog.h"
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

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
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(u"supportButtons"_s);
    // The Close button emits rejected, so closing returns QDialog::Rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
