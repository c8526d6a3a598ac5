/*
 * Lets the user pick a browser and removes its extensions, search plug-ins and shared internet
 * settings from the real home folder. refreshStates and toggleBrowser keep the toggles and the
 * selection in line with what is installed and running. restore starts cleanStart on
 * cleaningThread under the member token, and the worker posts its report back to cleanEnded on
 * this object's thread. cleanEnded marks the run over, publishes the report and raises one alert.
 */
#include "cleaner/BrowserCleaner.h"

#include "platform/DesktopTexts.h"

#include "platform/ScannedTree.h"
#include "platform/FolderAccess.h"
#include "platform/ApplicationIndex.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// Fixed facts per browser, indexed by the Browser value.
struct BrowserFacts {
    const char16_t* bundleIdentifier;
    const char16_t* fragment;
    const char16_t* name;
    // One quit leaves it running in the background.
    bool quitTwice;
};

// Indexed by Browser as facts[browser], so its order must match the enum and the names list in
// name().
const BrowserFacts facts[3] = {
    {u"org.mozilla.firefox", u"firefox", u"Firefox", false},
    {u"com.google.Chrome", u"chrome", u"Chrome", true},
    {u"com.apple.Safari", u"safari", u"Safari", false},
};

// What every browser shares: the system's internet settings and plug-ins. Safari's own preferences
// are Safari's alone: cleaning another browser leaves them.
const QStringList commonList{u"/Library/Preferences/com.apple.internetconfigpriv.plist"_s,
                             u"/Library/Preferences/com.apple.internetconfig.plist"_s, u"/Library/Internet Plug-ins"_s};

// An empty folder contains nothing, and "/a/bc" is not inside "/a/b", because a match needs the
// exact folder or the folder followed by "/".
bool inside(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + u'/'));
}

} // namespace

BrowserCleaner::BrowserCleaner(ScanContext scanContext, QObject* parent)
    : QObject(parent)
    , context(std::move(scanContext))
    , running([locations = context.locations] { return RunningApplications::runningApplications(locations); })
{}

BrowserCleaner::~BrowserCleaner()
{
    // The token is cancelled first, so a worker still running posts no cleanEnded to an object
    // being destroyed; the wait then joins its thread.
    token.cancel();
    cleaningThread.cancel();
    cleaningThread.wait();
}

QString BrowserCleaner::name(Browser browser)
{
    static const QStringList names{u"Firefox"_s, u"Chrome"_s, u"Safari"_s};
    return names.at(browser);
}

QString BrowserCleaner::realHomeFolder() const
{
    return context.locations.realHomeOnDisk();
}

bool BrowserCleaner::checkIfInstalled(Browser browser) const
{
    const ScannedTree tree(context.locations.root());
    const ApplicationIndex index(context.locations, tree);
    // Builds a fresh tree and index on every call; a non-empty location for the bundle identifier
    // means installed.
    return !index.URLForApplicationWithBundleIdentifier(QString::fromUtf16(facts[browser].bundleIdentifier)).isEmpty();
}

bool BrowserCleaner::isRunning(Browser browser) const
{
    const QString fragment = QString::fromUtf16(facts[browser].fragment);
    for (const RunningApplications::Application& application : running()) {
        // Case-insensitive substring match: a localized name of "Google Chrome" lowercases to a
        // name containing "chrome".
        if (application.localizedName.toLower().contains(fragment)) {
            return true;
        }
    }
    return false;
}

bool BrowserCleaner::checkIfRunning(Browser browser)
{
    if (!isRunning(browser)) {
        return false;
    }
    const QString name = QString::fromUtf16(facts[browser].name);
    emit alert(name + u" is running"_s, DesktopTexts::quitBrowser(name, facts[browser].quitTwice));
    return true;
}

// A browser that is not installed or is running is forced off and deselected. Otherwise it is only
// re-enabled, and its on/off title is kept.
void BrowserCleaner::refreshStates()
{
    for (const Browser browser : {Firefox, Chrome, Safari}) {
        BrowserToggle& shown = toggles[browser];
        if (!checkIfInstalled(browser)) {
            shown = BrowserToggle{u"off"_s, false, u"not installed"_s};
            selection[browser] = QString();
        } else if (isRunning(browser)) {
            shown = BrowserToggle{u"off"_s, true, u"running: quit it to clean it"_s};
            selection[browser] = QString();
        } else {
            shown.enabled = true;
            shown.text = QString();
        }
    }
    emit displayChanged();
}

std::optional<BrowserCleaner::Browser> BrowserCleaner::selectedBrowser() const
{
    for (const Browser browser : {Firefox, Chrome, Safari}) {
        if (selection[browser] == u"clean"_s) {
            return browser;
        }
    }
    return std::nullopt;
}

void BrowserCleaner::toggleBrowser(Browser browser)
{
    BrowserToggle& shown = toggles[browser];
    // Turning on checks again that the browser is installed and not running, and a running one
    // raises an alert and stays off.
    if (shown.title == u"off"_s) {
        if (!checkIfInstalled(browser)) {
            shown.text = u"not installed"_s;
            shown.enabled = false;
            emit displayChanged();
            return;
        }
        if (checkIfRunning(browser)) {
            return;
        }
        shown.title = u"on"_s;
        selection[browser] = u"clean"_s;
    } else {
        shown.title = u"off"_s;
        selection[browser] = QString();
    }
    emit displayChanged();
}

QString BrowserCleaner::systemPath(const QString& path) const
{
    const ScannedTree tree(context.locations.root());
    // Paths outside the scanned tree are returned unchanged.
    return tree.contains(path) ? tree.systemPath(path) : path;
}

QStringList BrowserCleaner::removalList(Browser browser) const
{
    const QString home = realHomeFolder();
    // Without a real home there is nothing to remove, and the list is empty.
    if (home.isEmpty()) {
        return {};
    }
    QStringList paths;
    if (browser == Firefox) {
        const QString profiles = QDir::cleanPath(home) + u"/Library/Application Support/Firefox/Profiles/"_s;
        // Each profile folder adds its extensions and searchplugins folders; an unreadable
        // profiles folder (nullopt) adds none.
        const std::optional<QStringList> entries = ScannedTree(context.locations.root()).names(profiles);
        for (const QString& entry : entries.value_or(QStringList())) {
            paths.append(QDir::cleanPath(profiles + entry + u"/extensions/"_s));
            paths.append(QDir::cleanPath(profiles + entry + u"/searchplugins/"_s));
        }
    }
    for (const QString& item : commonList) {
        // The shared items are absolute system-style paths placed under the home folder, so they
        // land in the user's own Library.
        paths.append(QDir::cleanPath(home + item));
    }
    if (browser == Safari) {
        paths.append(QDir::cleanPath(home + u"/Library/Preferences/com.apple.Safari.plist"_s));
        paths.append(QDir::cleanPath(home + u"/Library/Safari/Extensions"_s));
    } else if (browser == Chrome) {
        for (const QString& item : {u"Extensions"_s, u"Extension State"_s, u"Extension Rules"_s}) {
            paths.append(QDir::cleanPath(home + u"/Library/Application Support/Google/Chrome/Default/"_s + item));
        }
    }
    return paths;
}

CleanReport BrowserCleaner::cleanStart(Browser browser, const CancellationToken& cancel)
{
    CleanReport report;
    report.browser = name(browser);
    const QString home = realHomeFolder();
    const auto access = FolderAccess::fileAccess(context, cancel);
    (void)access->persistPermissionPath(home);
    // An empty home skips the access request, and granted stays false, so the report comes back
    // refused.
    const bool granted = !home.isEmpty() && access->accessFilePath(home, true, [&] {
        const ScannedTree tree(context.locations.root());
        const QString realHome = tree.resolvedPath(home);
        for (const QString& path : removalList(browser)) {
            // The parent is everything before the last "/", and its resolved location decides
            // whether the item may be touched.
            const QString parent = path.left(path.lastIndexOf(u'/'));
            // A link in the way that leads out of the home folder is not followed there.
            if (!inside(tree.resolvedPath(parent), realHome)) {
                // A parent that does not resolve means the item does not exist, so it is counted
                // absent; one that resolves outside the home is counted failed.
                if (tree.resolvedPath(parent).isEmpty()) {
                    report.absent.append(path);
                } else {
                    report.failed.append(path);
                }
                continue;
            }
            const ScannedTree::RemovalResult removal = tree.remove(path);
            switch (removal.outcome) {
            case ScannedTree::Removal::Removed:
                report.removed.append(path);
                break;
            case ScannedTree::Removal::Vanished:
                report.absent.append(path);
                break;
            // Every other outcome of the removal is reported as failed.
            default:
                report.failed.append(path);
                break;
            }
        }
    });
    report.refused = !granted;
    return report;
}

bool BrowserCleaner::restore()
{
    // A second start while a clean runs is refused.
    if (cleaning) {
        return false;
    }
    if (selection[Firefox].isEmpty() && selection[Chrome].isEmpty() && selection[Safari].isEmpty()) {
        emit alert(u"No browser selected"_s, u"You must select a browser to start cleaning process"_s);
        return false;
    }
    // When several browsers are selected, the first in enum order is cleaned.
    const Browser browser = selection[Firefox] == u"clean"_s  ? Firefox
                            : selection[Chrome] == u"clean"_s ? Chrome
                                                              : Safari;
    // Started since it was selected: its profile is in use, and nothing is removed under it.
    if (checkIfRunning(browser)) {
        return false;
    }
    // A folder of thousands of extensions on a slow disk never holds the window.
    const CancellationToken current = token;
    if (!cleaningThread.start(current, [this, browser, current] {
            const CleanReport report = cleanStart(browser, current);
            // A cancelled run posts nothing, so cleanEnded never runs for it.
            if (!current.isCancelled()) {
                QMetaObject::invokeMethod(this, [this, report] { cleanEnded(report); }, Qt::QueuedConnection);
            }
        })) {
        // cleaningThread refuses a start while the previous run is still at work, and cleaning
        // stays false.
        return false;
    }
    cleaning = true;
    emit displayChanged();
    return true;
}

void BrowserCleaner::cleanEnded(const CleanReport& report)
{
    // Marks this run over, so the next restore can start while the old thread is still returning.
    cleaningThread.finishWork(token);
    cleaning = false;
    emit displayChanged();
    emit cleaned(report);
    // Said as it went: the specified alert only when every item that was there is gone.
    if (report.refused) {
        emit alert(u"Nothing was cleaned"_s,
                   u"Access to your home folder was not granted, so nothing of %1 was removed."_s.arg(report.browser));
    } else if (!report.failed.isEmpty()) {
        emit alert(u"Clean incomplete"_s,
                   (report.failed.size() == 1 ? u"1 item could not be removed: %2"_s
                                              : u"%1 items could not be removed: %2"_s.arg(report.failed.size()))
                       .replace(u"%2"_s, report.failed.join(u", "_s)));
    } else {
        emit alert(u"Clean complete"_s,
                   u"The clean browser process was done without any errors. Please check your browser, if the "
                   "problem is still there please email us from Support section."_s,
                   true);
    }
}
