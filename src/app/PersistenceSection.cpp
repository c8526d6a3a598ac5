/*
 * Connects the persistence view and the live alert to the actions behind them, and keeps the item
 * list current. refresh reads the inventory on a worker thread through reader, copying what the
 * thread needs, and posts the items back to the view on the main thread. A PersistenceWatch starts
 * and stops to follow LiveDetection's state; each item it reports opens the alert, sends a
 * notification and refreshes the list if it is visible. Quarantine and allow act on the file
 * chosen in the view or shown in the alert, mapped onto the scanned root first.
 */
#include "app/PersistenceSection.h"

#include "app/MainWindow.h"
#include "app/PersistenceAlertWindow.h"
#include "app/PersistenceView.h"
#include "persistence/PersistenceInventory.h"
#include "platform/ScannedTree.h"
#include "platform/Workspace.h"
#include "appdata/AllowList.h"
#include "app/QuarantineSection.h"
#include "realtime/LiveDetection.h"
#include "realtime/PersistenceWatch.h"
#include "scan/ScanSession.h"

#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// What a kept item is called in the quarantine and the allow-list.
const QString persistentItemThreat = u"Persistent item"_s;

} // namespace

PersistenceSection::PersistenceSection(const ShellOptions& shellOptions, MainWindow& mainWindow,
                                       ScanSession& scanSession, QuarantineSection& quarantineSection,
                                       LiveDetection& live, Workspace& desktop, Notify notifyUser, QObject* parent)
    : QObject(parent)
    , options(shellOptions)
    , window(mainWindow)
    , session(scanSession)
    , quarantine(quarantineSection)
    , workspace(desktop)
    , notify(std::move(notifyUser))
{
    PersistenceView& view = *window.persistenceView;
    connect(view.refresh, &QPushButton::clicked, this, &PersistenceSection::refresh);
    connect(view.show, &QPushButton::clicked, this, [this, &view] {
        // View paths are as the scanned system names them; underRoot maps them onto this disk
        // before the file manager is asked. A failure's reason goes into the view's message.
        const QString onDisk = options.locations.underRoot(view.chosenFile());
        if (const Result shown = workspace.selectFile(onDisk, onDisk); !shown) {
            view.message->setText(shown.reason());
        }
    });
    connect(view.quarantine, &QPushButton::clicked, this, [this, &view] {
        quarantine.quarantine(options.locations.root(), options.locations.underRoot(view.chosenFile()),
                               persistentItemThreat, u"persistence"_s);
    });
    // What the quarantine took leaves the list.
    connect(&quarantine, &QuarantineSection::quarantined, this, [this] {
        if (window.persistenceView->isVisible()) {
            refresh();
        }
    });
    connect(view.allow, &QPushButton::clicked, this, [this, &view] { allow(view.chosenFile(), view.message); });

    // While real-time protection is on, what appears in the persistence folders is said at once.
    alert = new PersistenceAlertWindow(&window);
    watch = std::make_unique<PersistenceWatch>(options.locations);
    watch->setSettleTiming(options.settleTiming);
    connect(watch.get(), &PersistenceWatch::itemAppeared, this, &PersistenceSection::reportItem);
    // Starts or stops the watch only on a real change, so a call in the same state does nothing.
    // It runs once right away to match the current state.
    const auto follow = [this, &live] {
        if (live.isOn() && !watch->isWatching()) {
            watch->start();
        } else if (!live.isOn() && watch->isWatching()) {
            watch->stop();
        }
    };
    connect(&live, &LiveDetection::stateChanged, this, follow);
    follow();
    connect(alert->quarantine, &QPushButton::clicked, this, [this] {
        quarantine.quarantine(options.locations.root(), options.locations.underRoot(alert->shownFile()),
                              persistentItemThreat, u"live"_s);
    });
    // Allow from the alert reports in the section view's message, not in the alert.
    connect(alert->allow, &QPushButton::clicked, this,
            [this] { allow(alert->shownFile(), window.persistenceView->message); });
    connect(alert->reveal, &QPushButton::clicked, this, [this] {
        const QString onDisk = options.locations.underRoot(alert->shownFile());
        if (const Result shown = workspace.selectFile(onDisk, onDisk); !shown) {
            // The reason is appended under the description, so the alert keeps the item's text.
            alert->description->setText(alert->description->text() + u"\n"_s + shown.reason());
        }
    });
}

PersistenceSection::~PersistenceSection()
{
    // The read is cancelled and waited for before any member goes, because the worker's lambda and
    // its queued call use this object. The watch is destroyed before the other members.
    reader.cancel();
    reader.wait();
    watch.reset();
}

void PersistenceSection::allow(const QString& file, QLabel* said)
{
    QString problem;
    // A temporary AllowList on the application data folder records the mapped path under the
    // persistentItemThreat name. has_value tells whether it succeeded; otherwise `problem` carries
    // the reason shown to the user.
    const bool added = AllowList(options.process.applicationDataFolder)
                           .add(ScannedTree(options.locations.root()), options.locations.underRoot(file),
                                persistentItemThreat, &problem)
                           .has_value();
    said->setText(added ? u"%1 is always allowed."_s.arg(file) : u"%1 could not be allowed: %2"_s.arg(file, problem));
    // The list shows it allowed at once.
    if (added) {
        // The refresh turns the item's State column to Allowed.
        refresh();
    }
}

void PersistenceSection::reportItem(const PersistentItem& item)
{
    const QString text = item.alertText();
    alert->showItem(text, item.file);
    notify(u"Something new will start on its own"_s, text);
    // The section in view lists it at once.
    if (window.persistenceView->isVisible()) {
        refresh();
    }
}

void PersistenceSection::refresh()
{
    window.persistenceView->showLoading();
    // What the last scan's rules found flags an item they name, or its program.
    QStringList detected;
    // Each detection's path is converted to its shown form so it can match items as the scanned
    // system names them.
    for (const Detection& detection : session.detections().detections()) {
        detected.append(session.results().shownPath(detection.path()));
    }
    reader.cancel();
    const CancellationToken token;
    // The lambda gets its own copies of the detected paths, the locations and the data folder, so
    // the worker never reads the session or the options from another thread.
    reader.start(token, [this, token, detected, locations = options.locations,
                         dataFolder = options.process.applicationDataFolder] {
        QList<PersistentItem> items = PersistenceInventory(locations).items(&token);
        // What the user allows, as it is now (a list that cannot be read allows nothing).
        const ScannedTree tree(locations.root());
        QString problem;
        const AllowMatcher allowed = AllowList(dataFolder).matcher(tree.root(), &problem);
        for (PersistentItem& item : items) {
            item.flagIfNamed(detected);
            // The allow state is checked per item, against the item's path mapped onto this disk.
            item.allowed = allowed.allows(tree, locations.underRoot(item.file), persistentItemThreat);
        }
        // A read that was cancelled while it ran posts nothing to the view.
        if (token.isCancelled()) {
            return;
        }
        // This section waits for this thread before it goes.
        QMetaObject::invokeMethod(
            this, [this, items] { window.persistenceView->showItems(items); }, Qt::QueuedConnection);
    });
}
