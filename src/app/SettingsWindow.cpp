#include "app/SettingsWindow.h"

#include "base/Settings.h"
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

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
