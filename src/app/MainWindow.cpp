/*
 * Builds the main window: a 200-pixel dark sidebar of section buttons beside a scroll area that
 * holds a ViewContainer, plus the application, Window and Help menus. Every section view is
 * created once, up front, as a child of a hidden shelf widget, and starts hidden. showView looks a
 * view up by object name and hands it to the container. The public buttons, views and actions are
 * left for the shell to connect. closeEvent checks hideOnClose before the close guard, and
 * keyPressEvent turns Enter on a focused button into a click.
 */
#include "app/MainWindow.h"
#include "app/ScreenFit.h"

#include "app/AccessView.h"
#include "app/Buttons.h"
#include "app/CleanBrowserView.h"
#include "app/HistoryView.h"
#include "app/PersistenceView.h"
#include "app/QuarantineView.h"
#include "app/ResultsView.h"
#include "app/ScanView.h"
#include "app/StatusView.h"
#include "app/UndeletableView.h"
#include "app/UpdateView.h"
#include "app/ViewContainer.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Makes one sidebar entry. `name` becomes the object name and `image` the picture passed to
// Buttons::setImage. `text` is the label and is also used as the accessible name and the tooltip,
// so a screen reader and hovering give the same words as the button.
QToolButton* sectionButton(const QString& name, const QString& image, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAccessibleName(text);
    button->setToolTip(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(24, 24));
    // Expanding width fills the sidebar inside its 12-pixel margins. The fixed height with a
    // 38-pixel floor keeps every entry the same height.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(38);
    // The windowStyle selectors QToolButton[section="true"] match this property; without it the
    // button keeps the default look.
    button->setProperty("section", true);
    Buttons::setImage(button, image);
    return button;
}

// One style sheet for the whole window. It is keyed on object names (sectionBar, brand,
// viewScroller, currentView) and on dynamic properties (section, current, headline, card, primary,
// threat and others) that the views set on their widgets. Set on the window, it reaches every
// child widget.
const char* windowStyle = R"(
QMainWindow, QDialog { background: #F6F7F9; }
QWidget#sectionBar { background: #1E2733; }
QScrollArea#viewScroller, QWidget#currentView { background: #F6F7F9; }
QToolButton[section="true"] { color: #C9D2DC; background: transparent; border: none; border-radius: 8px;
  padding: 8px 12px; text-align: left; font-size: 14px; }
QToolButton[section="true"]:hover { background: #2A3544; }
QToolButton[section="true"][current="true"] { color: white; background: #2A3544; }
QToolButton[section="true"]:focus { outline: none; border: 1px solid #2F6FED; }
QLabel#brand { color: white; font-size: 18px; font-weight: 600; padding: 16px 12px 20px 12px; }
QLabel[headline="true"] { font-size: 20px; font-weight: 600; color: #1E2733; }
QLabel[subheadline="true"] { font-size: 15px; color: #4A5568; }
QLabel[threat="true"] { color: #D64545; }
QLabel[warning="true"] { color: #C98A04; }
QLabel#resultMessage[clean="true"] { color: #1E7F4F; }
QLabel[code="true"] { font-family: monospace; background: white; border: 1px solid #E3E6EA; border-radius: 8px;
  padding: 8px; }
QWidget[card="true"], QToolButton[card="true"], QPushButton[card="true"] { background: white;
  border: 1px solid #E3E6EA; border-radius: 8px; padding: 12px; color: #1E2733; font-size: 14px; }
QToolButton[card="true"]:hover, QPushButton[card="true"]:hover { border-color: #2F6FED; }
QToolButton[card="true"]:disabled, QPushButton[card="true"]:disabled { color: #8A94A3; }
QPushButton[card="true"][granted="true"]:disabled { color: #1E7F4F; border: 2px solid #3BA55D; }
QWidget#threatsCard { background: #FFF7E0; border: 1px solid #E8B64A; }
QPushButton[card="true"]:focus, QToolButton[card="true"]:focus { border: 2px solid #2F6FED; }
QPushButton:flat { border: 2px solid transparent; border-radius: 6px; background: transparent; }
QPushButton:flat:focus { border-color: #2F6FED; }
QPushButton[primary="true"] { background: #2F6FED; color: white; border: 2px solid #2F6FED; border-radius: 6px;
  padding: 6px 16px; font-weight: 600; }
QPushButton[primary="true"]:focus { border-color: #1E2733; }
QPushButton[primary="true"]:disabled { background: #A9BFEF; border-color: #A9BFEF; }
QProgressBar { background: #E3E6EA; border: none; border-radius: 3px; }
QProgressBar::chunk { background: #2F6FED; border-radius: 3px; }
QTableView { background: white; border: 1px solid #E3E6EA; border-radius: 8px; gridline-color: #EEF0F3;
  selection-background-color: #DCE7FD; selection-color: #1E2733; }
QTableView:focus { border: 2px solid #2F6FED; }
QPushButton#reviewThreats { background: white; color: #1E2733; border: 2px solid #E8B64A; border-radius: 6px;
  padding: 5px 14px; font-weight: 600; }
QPushButton#reviewThreats:focus { border-color: #2F6FED; }
QHeaderView::section { background: white; border: none; border-bottom: 1px solid #E3E6EA; padding: 6px;
  font-weight: 600; color: #4A5568; }
)";

} // namespace

MainWindow::MainWindow(ScanSession& session, ScanController& controller, UndeletableItems& undeletable, DialogOpenPanel& panel, UpdateSection& updates,
                       BrowserCleaner& cleaner, QuarantineSection& quarantineSection, QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(u"window"_s);
    setWindowTitle(u"Quorvex"_s);
    // Small enough for a 1366×768 screen at 100 % and a 1600×1000 one at 200 %: the section
    // scrolls where it needs more.
    setMinimumSize(720, 440);
    resize(900, 600);
    ScreenFit::fit(*this);
    setStyleSheet(QString::fromLatin1(windowStyle));

    auto* central = new QWidget(this);
    // The shelf is a hidden child of the window that owns every section view, so the views are
    // destroyed with the window even when the container is not showing them.
    auto* shelf = new QWidget(this);
    shelf->hide();
    auto* sidebar = new QWidget(central);
    sidebar->setObjectName(u"sectionBar"_s);
    sidebar->setFixedWidth(200);
    auto* brand = new QLabel(u"Quorvex"_s, sidebar);
    brand->setObjectName(u"brand"_s);
    status = sectionButton(u"status"_s, u"status"_s, u"Status"_s, sidebar);
    scan = sectionButton(u"scan"_s, u"scan"_s, u"Scan"_s, sidebar);
    browserClean = sectionButton(u"browserClean"_s, u"clean"_s, u"Browser Clean"_s, sidebar);
    update = sectionButton(u"update"_s, u"update"_s, u"Update"_s, sidebar);
    quarantine = sectionButton(u"quarantine"_s, u"quarantine"_s, u"Quarantine"_s, sidebar);
    history = sectionButton(u"history"_s, u"history"_s, u"History"_s, sidebar);
    persistence = sectionButton(u"persistence"_s, u"persistence"_s, u"Persistence"_s, sidebar);
    settings = sectionButton(u"settings"_s, u"settings"_s, u"Settings"_s, sidebar);
    auto* sideLayout = new QVBoxLayout(sidebar);
    sideLayout->setContentsMargins(12, 0, 12, 16);
    sideLayout->setSpacing(4);
    sideLayout->addWidget(brand);
    // The sidebar order differs from the order the buttons are created in: Status, Scan, History,
    // Persistence, Quarantine, Browser Clean, Update. The stretch then pushes Settings to the
    // bottom.
    for (QToolButton* button : {status, scan, history, persistence, quarantine, browserClean, update}) {
        sideLayout->addWidget(button);
    }
    sideLayout->addStretch(1);
    sideLayout->addWidget(settings);
    // Tab follows the entries as they are shown, top to bottom.
    const QList<QWidget*> entries{status, scan, history, persistence, quarantine, browserClean, update, settings};
    // Chains the eight entries pairwise with seven calls: status to scan, scan to history, and so
    // on through update to settings.
    for (qsizetype i = 1; i < entries.size(); ++i) {
        setTabOrder(entries.at(i - 1), entries.at(i));
    }

    // The container is created before the views and is given the shelf they live on.
    currentView = new ViewContainer(shelf, central);
    currentView->setObjectName(u"currentView"_s);
    allowView = new AccessView(shelf);
    statusView = new StatusView(shelf);
    scanView = new ScanView(session, controller, panel, shelf);
    resultsView = new ResultsView(session, shelf);
    undeletableView = new UndeletableView(undeletable, shelf);
    updateView = new UpdateView(updates, shelf);
    browserCleanView = new CleanBrowserView(cleaner, shelf);
    quarantineView = new QuarantineView(quarantineSection, shelf);
    historyView = new HistoryView(shelf);
    persistenceView = new PersistenceView(shelf);
    // All ten views start hidden; only the one that showView passes to the container appears.
    for (QWidget* view : views()) {
        view->hide();
    }

    auto* scroller = new QScrollArea(central);
    scroller->setObjectName(u"viewScroller"_s);
    scroller->setWidget(currentView);
    // With a resizable widget, the container follows the viewport. Together with the horizontal
    // bar switched off, a section scrolls only vertically, and only when the window is shorter
    // than its content.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    // NoFocus keeps Tab from stopping on the scroll area itself between the sidebar and the
    // section's controls.
    scroller->setFocusPolicy(Qt::NoFocus);
    // Sections fit the width they are given; only a short window scrolls them.
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sidebar);
    // The sidebar keeps its fixed width; the scroller's stretch of 1 takes all the extra width.
    layout->addWidget(scroller, 1);
    setCentralWidget(central);

    addMenus();
}

void MainWindow::addMenus()
{
    // The ampersand marks the mnemonic letter, so Alt+Q opens this menu and Alt+W and Alt+H open
    // the others.
    QMenu* application = menuBar()->addMenu(u"&Quorvex"_s);
    settingsAction = application->addAction(u"&Settings..."_s);
    // The desktop's own key for preferences where it has one, else Ctrl+, as most programs use.
    const QList<QKeySequence> preferences = QKeySequence::keyBindings(QKeySequence::Preferences);
    settingsAction->setShortcuts(preferences.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Comma)}
                                                       : preferences);
    // Menu roles let Qt move Settings, Quit and About into the platform's application menu where
    // there is one; elsewhere they stay where they are added.
    settingsAction->setMenuRole(QAction::PreferencesRole);
    application->addSeparator();
    quitAction = application->addAction(u"&Quit"_s);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setMenuRole(QAction::QuitRole);
    QMenu* windowMenu = menuBar()->addMenu(u"&Window"_s);
    mainWindowAction = windowMenu->addAction(u"&Main Window"_s);
    QMenu* help = menuBar()->addMenu(u"&Help"_s);
    supportAction = help->addAction(u"&Support..."_s);
    privacyAction = help->addAction(u"&Privacy Policy"_s);
    termsAction = help->addAction(u"&Terms of Use"_s);
    uninstallAction = help->addAction(u"&Uninstall Instructions"_s);
    help->addSeparator();
    // In the Help menu here; a Mac moves it into the application menu.
    aboutAction = help->addAction(u"&About Quorvex"_s);
    aboutAction->setMenuRole(QAction::AboutRole);
}

QList<QWidget*> MainWindow::views() const
{
    // The one list of section views, in a fixed order of ten. The constructor hides the views
    // through it and viewNamed searches it, so a new view must be added here to be found.
    return {allowView,  statusView,       scanView,       resultsView, undeletableView,
            updateView, browserCleanView, quarantineView, historyView, persistenceView};
}

QWidget* MainWindow::viewNamed(const QString& name) const
{
    for (QWidget* view : views()) {
        // The first view whose object name matches wins; each view sets its own name, for example
        // "persistenceView" in PersistenceView.
        if (view->objectName() == name) {
            return view;
        }
    }
    return nullptr;
}

void MainWindow::showView(const QString& name)
{
    // An unknown name leaves the current view as it is.
    if (QWidget* view = viewNamed(name)) {
        currentView->setView(view);
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad carries Qt::KeypadModifier, so that bit is masked out and counts
    // like Return. Shift+Return or Ctrl+Enter still falls through untouched.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Only an enabled, visible focused button is clicked. animateClick shows the press
        // briefly, then emits clicked, so the button's own connections run. Example: Tab to the
        // Scan entry, press Return, and the Scan button's clicked signal fires.
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget());
            button && button->isEnabled() && button->isVisible()) {
            button->animateClick();
            return;
        }
    }
    // Every other key, and Enter on a focused widget that is not a button, goes to QMainWindow.
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Hiding is checked before the guard: while hideOnClose is set, the guard is never asked and
    // the window only disappears.
    if (hideOnClose) {
        hide();
        event->ignore();
        return;
    }
    // With no guard set, the close goes through. A guard that returns false makes the event be
    // ignored, and the window stays open.
    if (closeGuard && !closeGuard()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
