// The shell's persistence section: the items that start on their own, read off the window's
// thread, and what can be done with one.
#include "app/ApplicationShell.h"

#include "app/MainWindow.h"
#include "app/PersistenceAlertWindow.h"
#include "app/PersistenceView.h"
#include "base/ThreadOperation.h"
#include "persistence/PersistenceInventory.h"
#include "platform/ScannedTree.h"
#include "platform/Workspace.h"
#include "appdata/AllowList.h"
#include "app/QuarantineSection.h"
#include "realtime/LiveDetection.h"
#include "realtime/PersistenceWatch.h"
#include "scan/ScanSession.h"

#include <QLabel>
#include <QSystemTrayIcon>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// What a kept item is called in the quarantine and the allow-list.
const QString persistentItemThreat = u"Persistent item"_s;

} // namespace

void ApplicationShell::connectPersistence()
{
    // Created before any button can call refreshPersistence, which uses it.
    persistenceReader = std::make_unique<ThreadOperation>();
    PersistenceView& view = *mainWindow->persistenceView;
    connect(mainWindow->persistence, &QToolButton::clicked, this, [this] { sectionChosen(u"persistence"_s); });
    connect(view.refresh, &QPushButton::clicked, this, &ApplicationShell::refreshPersistence);
    // The list shows paths relative to the locations' root; underRoot turns the chosen one into
    // the on-disk path the workspace opens. A failure is shown in the section's message label.
    connect(view.show, &QPushButton::clicked, this, [this, &view] {
        const QString onDisk = options.locations.underRoot(view.chosenFile());
        if (const Result shown = workspace->selectFile(onDisk, onDisk); !shown) {
            view.message->setText(shown.reason());
        }
    });
    connect(view.quarantine, &QPushButton::clicked, this, [this, &view] {
        quarantine->quarantine(options.locations.root(), options.locations.underRoot(view.chosenFile()),
                               persistentItemThreat, u"persistence"_s);
    });
    // What the quarantine took leaves the list.
    connect(quarantine.get(), &QuarantineSection::quarantined, this, [this] {
        // A hidden section is not read again here; persistenceAction reads it whenever the section
        // is shown.
        if (mainWindow->persistenceView->isVisible()) {
            refreshPersistence();
        }
    });
    connect(view.allow, &QPushButton::clicked, this, [this, &view] { allowPersistentItem(view.chosenFile(), view.message); });

    // While real-time protection is on, what appears in the persistence folders is said at once.
    persistenceAlert = new PersistenceAlertWindow(mainWindow.get());
    persistenceWatch = std::make_unique<PersistenceWatch>(options.locations);
    persistenceWatch->setSettleTiming(options.settleTiming);
    connect(persistenceWatch.get(), &PersistenceWatch::itemAppeared, this, &ApplicationShell::reportPersistentItem);
    // Keeps the persistence watch in step with live protection. It is called once right away
    // because stateChanged only reports later changes, not the state already in place.
    const auto follow = [this] {
        if (live->isOn() && !persistenceWatch->isWatching()) {
            persistenceWatch->start();
        } else if (!live->isOn() && persistenceWatch->isWatching()) {
            persistenceWatch->stop();
        }
    };
    connect(live.get(), &LiveDetection::stateChanged, this, follow);
    follow();
    // The alert's quarantine is tagged "live", while the section's own button uses "persistence".
    // Both use the same threat name as the allow-list.
    connect(persistenceAlert->quarantine, &QPushButton::clicked, this, [this] {
        quarantine->quarantine(options.locations.root(), options.locations.underRoot(persistenceAlert->shownFile()),
                               persistentItemThreat, u"live"_s);
    });
    // The alert has no message label of its own, so the allow result is written in the section's
    // label.
    connect(persistenceAlert->allow, &QPushButton::clicked, this,
            [this] { allowPersistentItem(persistenceAlert->shownFile(), mainWindow->persistenceView->message); });
    connect(persistenceAlert->reveal, &QPushButton::clicked, this, [this] {
        const QString onDisk = options.locations.underRoot(persistenceAlert->shownFile());
        if (const Result shown = workspace->selectFile(onDisk, onDisk); !shown) {
            // The reason is appended, so the item's description stays visible above it.
            persistenceAlert->description->setText(persistenceAlert->description->text() + u"\n"_s + shown.reason());
        }
    });
}

void ApplicationShell::allowPersistentItem(const QString& file, QLabel* said)
{
    QString problem;
    // The item is added under the same threat name the quarantine uses, tied to the scanned tree
    // at the locations' root. An empty optional means it was not added, and problem says why.
    const bool added = AllowList(options.process.applicationDataFolder)
                           .add(ScannedTree(options.locations.root()), options.locations.underRoot(file),
                                persistentItemThreat, &problem)
                           .has_value();
    said->setText(added ? u"%1 is always allowed."_s.arg(file) : u"%1 could not be allowed: %2"_s.arg(file, problem));
}

void ApplicationShell::reportPersistentItem(const PersistentItem& item)
{
    // The alert window shows the item at once. The notification is extra.
    const QString text = item.alertText();
    persistenceAlert->showItem(text, item.file);
    // The tray's message where no notification service answers.
    const QString title = u"Something new will start on its own"_s;
    // The callback only runs where no notification service answers. Without a tray icon nothing
    // more is shown.
    notifier->notify(title, QString(), text, [this, title, text] {
        if (tray) {
            tray->showMessage(title, text, QSystemTrayIcon::Warning);
        }
    });
}

void ApplicationShell::persistenceAction()
{
    scanSession->showView(ScanProgress::View::Persistence);
    refreshPersistence();
}

void ApplicationShell::refreshPersistence()
{
    // The view shows it is loading until the worker posts its items.
    mainWindow->persistenceView->showLoading();
    // What the last scan's rules found flags an item they name, or its program.
    QStringList detected;
    // The detections are read here on the window's thread and passed by value, so the worker does
    // not touch the session.
    for (const Detection& detection : scanSession->detections().detections()) {
        detected.append(scanSession->results().shownPath(detection.path()));
    }
    // A read still running is cancelled, so only the newest request reaches the view. Each run
    // gets its own token.
    persistenceReader->cancel();
    const CancellationToken token;
    persistenceReader->start(token, [this, token, detected, locations = options.locations] {
        QList<PersistentItem> items = PersistenceInventory(locations).items(&token);
        for (PersistentItem& item : items) {
            item.flagIfNamed(detected);
        }
        // A cancelled read posts nothing, so it cannot overwrite a newer list.
        if (token.isCancelled()) {
            return;
        }
        // The shell waits for this thread before it goes.
        QMetaObject::invokeMethod(
            this, [this, items] { mainWindow->persistenceView->showItems(items); }, Qt::QueuedConnection);
    });
}
