#pragma once

#include "base/ThreadOperation.h"
#include "platform/RunningApplications.h"
#include "platform/ScanContext.h"

#include <QMetaType>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

// What a browser's toggle shows.
struct BrowserToggle {
    // "off" or "on", and the image of the same name.
    QString title = QStringLiteral("off");
    bool enabled = true;
    // "not installed" once the browser was found missing, "running" while it runs.
    QString text;
};

// What a clean did with each path of the browser's list.
struct CleanReport {
    QString browser;
    QStringList removed;
    QStringList absent;
    QStringList failed;
    // Access to the home folder was refused: nothing was removed.
    bool refused = false;
};
Q_DECLARE_METATYPE(CleanReport)

// The browser cleaner: resets Firefox, Chrome or Safari of the scanned system's user by removing
// their extensions (and Firefox's search plug-ins) and a fixed set of preference files, one
// browser per press. Removal stays inside the real home folder: it never follows a link out of
// it, and a link at a listed path is removed as a link. Lives on the main thread; the removal of a
// press runs on a worker thread, and its end comes back as cleaned and an alert.
class BrowserCleaner : public QObject {
    Q_OBJECT

public:
    enum Browser { Firefox, Chrome, Safari };
    using RunningSource = std::function<QList<RunningApplications::Application>()>;

    explicit BrowserCleaner(ScanContext context, QObject* parent = nullptr);
    ~BrowserCleaner() override;
    // Where the running check looks (this machine's programs by default).
    void setRunningSource(RunningSource source) { running = std::move(source); }

    const BrowserToggle& toggle(Browser browser) const { return toggles[browser]; }
    QString firefoxClean() const { return selection[Firefox]; }
    QString chromeClean() const { return selection[Chrome]; }
    QString safariClean() const { return selection[Safari]; }

    // A browser's button: selects it, or deselects it (a running or missing one is said, not
    // selected).
    void toggleBrowser(Browser browser);
    // Looks again at which browsers are installed and running (the section opens): each one's
    // text and switch follow; a browser that runs is deselected.
    void refreshStates();
    // The browser the clean takes (the first selected), if any.
    std::optional<Browser> selectedBrowser() const;
    // Cleans the first selected browser (Firefox, then Chrome, then Safari) off the main thread and
    // reports; false when nothing started (none selected, the browser runs, a clean runs).
    bool restore();
    // A clean runs.
    bool isCleaning() const { return cleaning; }

    bool checkIfInstalled(Browser browser) const;
    // True (after the alert) when a running program's name holds the browser's fragment.
    bool checkIfRunning(Browser browser);
    // Whether a running program's name holds the browser's fragment (nothing said).
    bool isRunning(Browser browser) const;
    bool isFirefoxInstalled() const { return checkIfInstalled(Firefox); }
    bool isSafariInstalled() const { return checkIfInstalled(Safari); }
    bool isChromeInstalled() const { return checkIfInstalled(Chrome); }

    // The paths the browser's clean removes, in order (the Firefox profiles first).
    QStringList removalList(Browser browser) const;
    // A path of the list as the scanned system names it ("/Users/ana/…").
    QString systemPath(const QString& path) const;
    // Cleans `browser` on the calling thread; an access question waiting for the main thread ends
    // as a refusal once `cancel` is cancelled.
    CleanReport cleanStart(Browser browser, const CancellationToken& cancel = {});
    CleanReport cleanFirefoxStart() { return cleanStart(Firefox); }
    CleanReport cleanSafariStart() { return cleanStart(Safari); }
    CleanReport cleanChromeStart() { return cleanStart(Chrome); }
    QString realHomeFolder() const;

    static QString name(Browser browser);

signals:
    void displayChanged();
    // A modal alert with one "OK" button: a warning, or the news that the clean went well.
    void alert(const QString& message, const QString& informative, bool success = false);
    void cleaned(const CleanReport& report);

private:
    void cleanEnded(const CleanReport& report);

    ScanContext context;
    ThreadOperation cleaningThread;
    CancellationToken token;
    bool cleaning = false;
    RunningSource running;
    BrowserToggle toggles[3];
    QString selection[3];
};
