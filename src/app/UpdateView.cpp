/*
 * Shows the update section's state from UpdateSection. The constructor builds the card and wires
 * Update Now and Cancel to the controller. present copies the whole UpdateDisplay into the widgets
 * on every displayChanged. Calling present once at the end fills the widgets before the first
 * change arrives.
 */
#include "app/UpdateView.h"

#include "app/Buttons.h"
#include "app/UpdateSection.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

UpdateView::UpdateView(UpdateSection& controller, QWidget* parent)
    : QWidget(parent)
    , label(new QLabel(this))
    , version(new QLabel(this))
    , progress(new QProgressBar(this))
    , updateButton(new QPushButton(u"Update Now"_s, this))
    , cancel(new QPushButton(u"Cancel"_s, this))
    , controller(controller)
{
    setObjectName(u"updateView"_s);
    auto* title = new QLabel(u"Malware database"_s, this);
    title->setProperty("headline", true);
    auto* text = new QLabel(u"Quorvex checks for new databases before every scan. Check now to get the newest "
                            "one at once."_s,
                            this);
    text->setWordWrap(true);
    label->setObjectName(u"label"_s);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    version->setTextFormat(Qt::PlainText);
    progress->setObjectName(u"progress"_s);
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    // The bar is a thin strip with no percentage text.
    progress->setMaximumHeight(6);
    updateButton->setObjectName(u"updateButton"_s);
    Buttons::setImage(updateButton, u"update_on"_s);
    cancel->setObjectName(u"cancel"_s);
    Buttons::setImage(cancel, u"stop"_s);

    auto* card = new QWidget(this);
    card->setProperty("card", true);
    auto* cardLayout = new QGridLayout(card);
    cardLayout->addWidget(version, 0, 0, 1, 3);
    cardLayout->addWidget(label, 1, 0, 1, 3);
    cardLayout->addWidget(progress, 2, 0, 1, 3);
    cardLayout->addWidget(updateButton, 3, 0);
    // Cancel sits in the last column, aligned right, while the stretching column 1 pushes it away
    // from Update Now.
    cardLayout->addWidget(cancel, 3, 2, Qt::AlignRight);
    cardLayout->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(card);
    layout->addStretch(1);

    connect(updateButton, &QPushButton::clicked, this, [this] { this->controller.update(); });
    connect(cancel, &QPushButton::clicked, this, [this] { this->controller.cancelUpdate(); });
    connect(&controller, &UpdateSection::displayChanged, this, &UpdateView::present);
    present();
}

void UpdateView::present()
{
    const UpdateDisplay& display = controller.display();
    label->setText(display.label);
    // A progress below 0 means the download size is unknown; the range 0..0 turns the bar into a
    // busy indicator.
    if (display.progress < 0) {
        progress->setRange(0, 0);
    } else {
        progress->setRange(0, 100);
        // The cast truncates toward zero, so 99.9 percent shows as 99 until the value reaches 100.
        progress->setValue(static_cast<int>(display.progress));
    }
    updateButton->setEnabled(display.updateButtonEnabled);
    cancel->setEnabled(display.cancelEnabled);
    const QString installed = display.installedVersion;
    // An empty installedVersion, which UpdateSection stores when no version can be read, shows as
    // "none".
    version->setText(u"Installed version: "_s + (installed.isEmpty() ? u"none"_s : installed));
}
