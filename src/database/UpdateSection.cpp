/*
 * Wraps a DatabaseUpdater and turns its signals into a display state held in `shown` (label,
 * progress, and which buttons are enabled), announcing each change with displayChanged. update
 * passes through verificaVersiune to updater.start(). From then on the updater's signals drive the
 * handlers here, in the order contacting, download, unpacking and installed. An install starts the
 * single-shot `completion` timer, and its timeout runs allDone. Each ending handler (up to date,
 * server unavailable, canceled, failed, allDone) emits finished once.
 */
#include "database/UpdateSection.h"

using namespace Qt::StringLiterals;

UpdateSection::UpdateSection(DatabaseUpdater::Passwords passwords, QObject* parent)
    : QObject(parent)
    , updater(std::move(passwords))
{
    // Single shot, so one install leads to exactly one allDone.
    completion.setSingleShot(true);
    connect(&completion, &QTimer::timeout, this, &UpdateSection::allDone);
    connect(&updater, &DatabaseUpdater::contacting, this, &UpdateSection::Outside);
    connect(&updater, &DatabaseUpdater::serverUnavailable, this, &UpdateSection::DownMe);
    connect(&updater, &DatabaseUpdater::upToDate, this, [this] {
        setLabel(u"Your database is up to date"_s);
        emit finished();
    });
    connect(&updater, &DatabaseUpdater::downloadStarted, this, &UpdateSection::incepeUpdate);
    connect(&updater, &DatabaseUpdater::downloadProgress, this, &UpdateSection::totalbar);
    connect(&updater, &DatabaseUpdater::downloadComplete, this, &UpdateSection::downloadatTerminat);
    connect(&updater, &DatabaseUpdater::unpacking, this, &UpdateSection::informatii);
    connect(&updater, &DatabaseUpdater::installed, this, &UpdateSection::terminatTot);
    connect(&updater, &DatabaseUpdater::failed, this, &UpdateSection::failed);
    connect(&updater, &DatabaseUpdater::canceled, this, [this] {
        // Progress and both button states are restored here; cancelEnabled is left as the download
        // set it.
        shown.progress = 0;
        shown.updateButEnabled = true;
        unBlockBut();
        setLabel(u"Update canceled"_s);
        emit finished();
    });
}

void UpdateSection::update(QObject* sender)
{
    verificaVersiune(sender);
}

void UpdateSection::verificaVersiune(QObject* /*sender*/)
{
    // A second press while one runs is dropped.
    if (completion.isActive()) {
        return;
    }
    // Clearing the reason keeps a problem from an earlier run from being reported for this one.
    problem.clear();
    updater.start();
}

void UpdateSection::Outside()
{
    setLabel(u"Contacting our servers"_s);
}

void UpdateSection::DownMe(const QString& reason)
{
    // The reason is kept in `problem` only; unlike failed, the label does not show it.
    problem = reason;
    setLabel(u"Update server unavailable"_s);
    emit finished();
}

void UpdateSection::incepeUpdate()
{
    shown.updateButEnabled = false;
    // Locks the section's other buttons until one of the ending handlers unlocks them.
    blockBut();
    shown.progress = 0;
    shown.cancelEnabled = true;
    setLabel(u"Please wait while the update is complete"_s);
}

void UpdateSection::totalbar(qint64 received, qint64 total)
{
    // Percent of the download, e.g. 512 of 2048 bytes gives 25.0; when total is zero or negative
    // the value is -1.
    shown.progress = total > 0 ? static_cast<double>(received) / static_cast<double>(total) * 100.0 : -1;
    emit displayChanged();
}

void UpdateSection::downloadatTerminat()
{
    setLabel(u"Download complete"_s);
}

void UpdateSection::informatii()
{
    // Canceling stops being offered once unpacking starts.
    shown.cancelEnabled = false;
    setLabel(u"Please wait while the update is complete"_s);
}

void UpdateSection::terminatTot()
{
    // Installed; the completion follows after the wait.
    completion.start(completionDelay);
}

void UpdateSection::allDone()
{
    // Resets every display field that incepeUpdate changed before the success alert and finished
    // go out.
    shown.updateButEnabled = true;
    unBlockBut();
    shown.progress = 0;
    shown.cancelEnabled = true;
    setLabel(u"Update done"_s);
    emit completionAlert(u"Update complete"_s, u"The update was completed without any problems"_s);
    emit finished();
}

void UpdateSection::failed(const QString& reason)
{
    // Nothing broken was installed; the old set stays and the next check tries again.
    problem = reason;
    shown.progress = 0;
    shown.updateButEnabled = true;
    // Unlike allDone and canceled, a failure leaves cancel disabled until the next download
    // enables it.
    shown.cancelEnabled = false;
    unBlockBut();
    setLabel(u"Update failed: "_s + reason);
    emit finished();
}

void UpdateSection::Cancel(QObject* /*sender*/)
{
    // The result arrives later through the updater's canceled signal, handled in the constructor.
    updater.cancel();
}

void UpdateSection::blockBut()
{
    shown.sectionButtonsEnabled = false;
}

void UpdateSection::unBlockBut()
{
    shown.sectionButtonsEnabled = true;
}

void UpdateSection::setLabel(const QString& text)
{
    // Every label change emits displayChanged; totalbar emits it directly because it changes only
    // progress.
    shown.label = text;
    emit displayChanged();
}
