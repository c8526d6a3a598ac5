#include "app/RemainingThreatsCard.h"

#include "app/MainWindow.h"
#include "app/ScanController.h"
#include "app/StatusView.h"
#include "scan/RemainingThreats.h"
#include "scan/ScanSession.h"

#include <QPushButton>
#include <QSet>

using namespace Qt::StringLiterals;

RemainingThreatsCard::RemainingThreatsCard(const ShellOptions& shellOptions, MainWindow& mainWindow,
                                           ScanSession& scanSession, ScanController& scanController, QObject* parent)
    : QObject(parent)
    , options(shellOptions)
    , window(mainWindow)
    , session(scanSession)
    , controller(scanController)
{
    coalesced.setSingleShot(true);
    coalesced.setInterval(0);
    connect(&coalesced, &QTimer::timeout, this, &RemainingThreatsCard::refresh);
    const auto later = [this] { coalesced.start(); };
    connect(&session.results(), &DetectionTable::rowsChanged, this, later);
    connect(&session.results(), &DetectionTable::itemsAllowed, this, later);
    connect(&session, &ScanSession::removalFinished, this, later);
    connect(window.statusView->reviewThreats, &QPushButton::clicked, this, &RemainingThreatsCard::review);
}

QSet<QString> RemainingThreatsCard::shownThreats() const
{
    const DetectionTable& table = session.results();
    QSet<QString> keys;
    for (const DetectedItem& item : table.detectedItems()) {
        if (!item.allowed) {
            keys.insert(table.itemKey(item.path));
        }
    }
    return keys;
}

std::optional<QList<RemainingItem>> RemainingThreatsCard::refresh()
{
    coalesced.stop();
    DetectionTable& table = session.results();
    // Mid-scan or mid-removal the table is being filled or emptied: the kept set alone counts.
    const bool settled = !session.isScanning() && !table.isRemoving();
    if (settled) {
        table.forgetVanished();
    }
    QString problem;
    const std::optional<QList<RemainingItem>> kept = RemainingThreats::recheck(session.context(), &problem);
    // Without a history to keep them in, what the table holds still counts.
    QSet<QString> threats = settled ? shownThreats() : QSet<QString>();
    for (const RemainingItem& item : kept.value_or(QList<RemainingItem>())) {
        threats.insert(item.path);
    }
    window.statusView->setRemainingThreats(threats.size());
    return kept;
}

void RemainingThreatsCard::review()
{
    DetectionTable& table = session.results();
    if (session.isScanning() || table.isRemoving()) {
        return;
    }
    // Checked once: the card's count and what the results are to hold.
    const std::optional<QList<RemainingItem>> kept = refresh();
    const QSet<QString> shown = shownThreats();
    // The last scan's results hold them all: shown as they are; else the results become what
    // remains of every scan.
    bool allShown = true;
    for (const RemainingItem& item : kept.value_or(QList<RemainingItem>())) {
        allShown = allShown && shown.contains(item.path);
    }
    if (!allShown) {
        // The table now holds the set just checked: its change needs no second check.
        table.showRemaining(*kept);
        coalesced.stop();
    }
    if (!shownThreats().isEmpty()) {
        controller.showView(ScanController::View::Results);
    }
}
