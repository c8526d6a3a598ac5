/*
 * Runs a database update ahead of a scan. On the first start it creates the DatabaseUpdater with
 * the rule and list keys, the context's store and the update server, and relays the updater's
 * signals as stepChanged or ended. Installation does not end the check at once: it starts the
 * single-shot completion timer, and ended(Installed) follows after completionDelay. cancel stops
 * both the timer and the updater.
 */
#include "scan/PreScanUpdate.h"

#include "database/DatabaseKeys.h"
#include "database/DatabaseStore.h"

using Step = ScanProgress::UpdateStep;

PreScanUpdate::PreScanUpdate(ScanContext scanContext, QObject* parent)
    : QObject(parent)
    , context(std::move(scanContext))
{
    // Single-shot, so each installation yields one Installed end; a restart of the timer pushes it
    // back.
    completion.setSingleShot(true);
    connect(&completion, &QTimer::timeout, this, [this] { emit ended(Step::Installed, QString()); });
}

PreScanUpdate::~PreScanUpdate() = default;

void PreScanUpdate::start()
{
    // The updater and its connections are made only once, so a second start reuses them and each
    // signal is still relayed a single time.
    if (!updater) {
        updater = std::make_unique<DatabaseUpdater>(
            DatabaseUpdater::Passwords{DatabaseKeys::ruleDatabase(), DatabaseKeys::lists()},
            DatabaseStore::of(context), context.process.updateServer);
        updater->setReachabilityProbe(true);
        DatabaseUpdater* source = updater.get();
        connect(source, &DatabaseUpdater::contacting, this, [this] { emit stepChanged(Step::Contacting, 0); });
        connect(source, &DatabaseUpdater::serverUnavailable, this, [this] { emit ended(Step::ServerUnavailable, QString()); });
        connect(source, &DatabaseUpdater::anotherUpdateRunning, this,
                [this] { emit ended(Step::AnotherUpdateRunning, QString()); });
        connect(source, &DatabaseUpdater::upToDate, this, [this] { emit ended(Step::UpToDate, QString()); });
        connect(source, &DatabaseUpdater::downloadStarted, this, [this] { emit stepChanged(Step::Downloading, 0); });
        connect(source, &DatabaseUpdater::downloadProgress, this, [this](qint64 received, qint64 total) {
            // Received over total as a percentage: 512 of 2048 bytes gives 25.0; a total of zero
            // or less, not yet known, gives -1.
            emit stepChanged(Step::Downloading,
                             total > 0 ? static_cast<double>(received) / static_cast<double>(total) * 100.0 : -1);
        });
        connect(source, &DatabaseUpdater::downloadComplete, this, [this] { emit stepChanged(Step::Downloaded, 100); });
        connect(source, &DatabaseUpdater::unpacking, this, [this] { emit stepChanged(Step::Unpacking, 100); });
        // Installed: the scan follows after the wait.
        connect(source, &DatabaseUpdater::installed, this, [this] { completion.start(completionDelay); });
        connect(source, &DatabaseUpdater::failed, this,
                [this](const QString& reason) { emit ended(Step::Failed, reason); });
    }
    updater->start();
}

void PreScanUpdate::cancel()
{
    // Stopping the timer drops an Installed end still waiting, so nothing arrives after the
    // cancel.
    completion.stop();
    if (updater) {
        updater->cancel();
    }
}
