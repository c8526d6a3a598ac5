/*
 * Shows the browser-reset section: one row per browser with a toggle button and a status line,
 * plus a button that cleans the selected browser after asking first. All state is held by the
 * BrowserCleaner. The toggles only ask it to switch a browser, and its displayChanged signal
 * redraws every row through present. Showing the section asks the cleaner to recheck the browsers,
 * and the clean button opens a confirmation that lists the paths before the cleaner's restore
 * runs.
 */
#include "app/CleanBrowserView.h"

#include "app/Buttons.h"
#include "base/PathText.h"
#include "cleaner/BrowserCleaner.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

CleanBrowserView::CleanBrowserView(BrowserCleaner& controller, QWidget* parent)
    : QWidget(parent)
    , firefoxButton(new QPushButton(this))
    , chromeButton(new QPushButton(this))
    , safariButton(new QPushButton(this))
    , firefoxText(new QLabel(this))
    , chromeText(new QLabel(this))
    , safariText(new QLabel(this))
    , restore(new QPushButton(u"Clean Selected Browser"_s, this))
    , cleaner(controller)
{
    setObjectName(u"browserCleanView"_s);
    auto* title = new QLabel(u"Reset a browser"_s, this);
    title->setProperty("headline", true);
    auto* text = new QLabel(u"Removes the browser's extensions, search plug-ins and the preferences adware changes. "
                            "Quit the browser first. Your bookmarks and passwords stay."_s,
                            this);
    text->setWordWrap(true);
    auto* card = new QWidget(this);
    card->setProperty("card", true);
    auto* grid = new QGridLayout(card);
    // The name in each row gives the object names, for example "firefoxBut" and "firefoxTxt", as
    // well as the "Select Firefox" accessible name and tooltip.
    const QList<std::tuple<QPushButton*, QLabel*, QString>> rows{
        {firefoxButton, firefoxText, u"Firefox"_s}, {chromeButton, chromeText, u"Chrome"_s}, {safariButton, safariText, u"Safari"_s}};
    int row = 0;
    for (const auto& [button, label, name] : rows) {
        button->setObjectName(name.toLower() + u"But"_s);
        button->setFlat(true);
        button->setIconSize(QSize(24, 24));
        button->setAccessibleName(u"Select "_s + name);
        button->setToolTip(u"Select "_s + name);
        label->setObjectName(name.toLower() + u"Txt"_s);
        grid->addWidget(button, row, 0);
        // The middle column holds a fixed name label; column 2 holds the status text and takes the
        // spare width.
        grid->addWidget(new QLabel(name, card), row, 1);
        grid->addWidget(label, row, 2);
        ++row;
    }
    grid->setColumnStretch(2, 1);
    restore->setObjectName(u"restore"_s);
    Buttons::setImage(restore, u"clean_on"_s);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(card);
    layout->addWidget(restore, 0, Qt::AlignLeft);
    layout->addStretch(1);

    connect(firefoxButton, &QPushButton::clicked, this, [this] { cleaner.toggleBrowser(BrowserCleaner::Firefox); });
    connect(chromeButton, &QPushButton::clicked, this, [this] { cleaner.toggleBrowser(BrowserCleaner::Chrome); });
    connect(safariButton, &QPushButton::clicked, this, [this] { cleaner.toggleBrowser(BrowserCleaner::Safari); });
    connect(restore, &QPushButton::clicked, this, &CleanBrowserView::confirmClean);
    connect(&cleaner, &BrowserCleaner::displayChanged, this, &CleanBrowserView::present);
    // Drawn once here, so the rows have images and states before the cleaner first signals.
    present();
}

void CleanBrowserView::present()
{
    // The same rows as in the constructor, now keyed by the cleaner's browser values.
    const QList<std::tuple<QPushButton*, QLabel*, BrowserCleaner::Browser>> rows{
        {firefoxButton, firefoxText, BrowserCleaner::Firefox}, {chromeButton, chromeText, BrowserCleaner::Chrome},
        {safariButton, safariText, BrowserCleaner::Safari}};
    for (const auto& [button, label, browser] : rows) {
        const BrowserToggle& toggle = cleaner.toggle(browser);
        // The toggle's title serves as both the image name and the "title" property, so the image
        // shown is whatever title the cleaner currently gives.
        Buttons::setImage(button, toggle.title);
        button->setProperty("title", toggle.title);
        // Every toggle is disabled while a clean runs. The clean button below additionally needs a
        // selected browser.
        button->setEnabled(toggle.enabled && !cleaner.isCleaning());
        label->setText(toggle.text);
    }
    restore->setEnabled(!cleaner.isCleaning() && cleaner.selectedBrowser().has_value());
}

void CleanBrowserView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The base handler runs first, then the cleaner is asked to look at the browsers again each
    // time the section is shown.
    cleaner.refreshStates();
}

void CleanBrowserView::confirmClean()
{
    const std::optional<BrowserCleaner::Browser> browser = cleaner.selectedBrowser();
    // With no browser selected nothing is asked; the button is disabled then, but this also covers
    // a click that arrives anyway.
    if (!browser) {
        return;
    }
    // Each path as text, escaped: a name is never read as markup.
    QStringList shown;
    // Each path is turned into the scanned system's name before display, and escaped because the
    // informative text is HTML joined with <br>.
    for (const QString& path : cleaner.removalList(*browser)) {
        shown.append(PathText::forText(cleaner.systemPath(path)).toHtmlEscaped());
    }
    auto* question = new QMessageBox(QMessageBox::Question, u"Clean %1?"_s.arg(BrowserCleaner::name(*browser)),
                                     u"Clean %1?"_s.arg(BrowserCleaner::name(*browser)), QMessageBox::NoButton,
                                     window());
    question->setObjectName(u"cleanConfirmation"_s);
    question->setInformativeText(u"<p>These are removed for good, where they exist:</p><p>%1</p>"_s.arg(
        shown.join(u"<br>"_s)));
    QPushButton* clean = question->addButton(u"Clean"_s, QMessageBox::DestructiveRole);
    clean->setObjectName(u"confirmClean"_s);
    question->addButton(QMessageBox::Cancel);
    // Cancel is the default button, so pressing Enter does not start a clean.
    question->setDefaultButton(QMessageBox::Cancel);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    connect(question, &QMessageBox::finished, this, [this, question, clean](int) {
        // Only an explicit click on Clean runs restore; Cancel, Escape or closing the box does
        // nothing.
        if (question->clickedButton() == clean) {
            cleaner.restore();
        }
    });
    question->open();
}
