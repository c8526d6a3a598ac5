/*
 * Drives a user-started database update. checkForUpdate starts the DatabaseUpdater, and each of
 * its signals sets fields of the UpdateDisplay and emits displayChanged for the view. Every ending
 * emits finished: up to date, another update running, server unavailable, failure, cancel or
 * completion. After installation the single-shot timer waits completionDelay; then completion
 * restores the buttons and raises the completion alert. lastProblem keeps the reason for an end
 * that did not succeed.
 */
#include "app/UpdateSection.h"

#include "database/UpdateTexts.h"

using namespace Qt::StringLiterals;

UpdateSection::UpdateSection(DatabaseUpdater::Passwords passwords, DatabaseStore store, QString server,
                             QObject* parent)
    : QObject(parent)
    , updater(std::move(passwords), std::move(store), std::move(server))
{
    // Read once at the start, so the view can show the installed version before any update runs.
    readInstalledVersion();
    completion.setSingleShot(true);
    connect(&completion, &QTimer::timeout, this, &UpdateSection::updateCompleted);
    connect(&updater, &DatabaseUpdater::contacting, this, &UpdateSection::updateCheckStarted);
    connect(&updater, &DatabaseUpdater::serverUnavailable, this, &UpdateSection::updateServerUnavailable);
    // Unlike a failure, this ending records a fixed reason and leaves the button and progress
    // fields as they are.
    connect(&updater, &DatabaseUpdater::anotherUpdateRunning, this, [this] {
        problem = u"another update is running"_s;
        setLabel(UpdateTexts::anotherUpdateRunning());
        emit finished();
    });
    connect(&updater, &DatabaseUpdater::upToDate, this, [this] {
        readInstalledVersion();
        setLabel(UpdateTexts::upToDate());
        emit finished();
    });
    connect(&updater, &DatabaseUpdater::downloadStarted, this, &UpdateSection::updateDownloadStarted);
    connect(&updater, &DatabaseUpdater::downloadProgress, this, &UpdateSection::updateDownloadProgress);
    connect(&updater, &DatabaseUpdater::downloadComplete, this, &UpdateSection::updateDownloadComplete);
    connect(&updater, &DatabaseUpdater::unpacking, this, &UpdateSection::updateUnpacking);
    connect(&updater, &DatabaseUpdater::installed, this, &UpdateSection::updateInstalled);
    connect(&updater, &DatabaseUpdater::failed, this, &UpdateSection::failed);
    connect(&updater, &DatabaseUpdater::canceled, this, [this] {
        shown.progress = 0;
        shown.updateButtonEnabled = true;
        unblockButtons();
        setLabel(UpdateTexts::canceled());
        emit finished();
    });
}

void UpdateSection::readInstalledVersion()
{
    // Read when it can have changed, never on a progress tick.
    shown.installedVersion = updater.localVersion().value_or(QString());
}

void UpdateSection::refreshInstalledVersion()
{
    readInstalledVersion();
    emit displayChanged();
}

void UpdateSection::update()
{
    checkForUpdate();
}

void UpdateSection::checkForUpdate()
{
    // A second press while one runs is dropped.
    if (completion.isActive()) {
        return;
    }
    // Cleared so that lastProblem reads "" while the new run has not ended.
    problem.clear();
    updater.start();
}

void UpdateSection::updateCheckStarted()
{
    setLabel(UpdateTexts::contacting());
}

void UpdateSection::updateServerUnavailable(const QString& reason)
{
    problem = reason;
    setLabel(UpdateTexts::serverUnavailable());
    emit finished();
}

void UpdateSection::updateDownloadStarted()
{
    shown.updateButtonEnabled = false;
    blockButtons();
    shown.progress = 0;
    shown.cancelEnabled = true;
    setLabel(UpdateTexts::working());
}

void UpdateSection::updateDownloadProgress(qint64 received, qint64 total)
{
    // The percent of bytes received: 3 MB of 12 MB gives 25.0. A total of 0 or less means the size
    // is unknown and gives -1, which the view shows as a busy bar.
    shown.progress = total > 0 ? static_cast<double>(received) / static_cast<double>(total) * 100.0 : -1;
    // Emitted directly rather than through setLabel, because the label does not change on a tick.
    emit displayChanged();
}

void UpdateSection::updateDownloadComplete()
{
    setLabel(UpdateTexts::downloadComplete());
}

void UpdateSection::updateUnpacking()
{
    // Cancel is offered only while the download runs; from unpacking on it is switched off.
    shown.cancelEnabled = false;
    setLabel(UpdateTexts::working());
}

void UpdateSection::updateInstalled()
{
    // Installed; the completion follows after the wait.
    completion.start(completionDelay);
}

void UpdateSection::updateCompleted()
{
    // Restores the idle state that was left when the download started, then rereads the version
    // the installation put in place.
    shown.updateButtonEnabled = true;
    unblockButtons();
    shown.progress = 0;
    shown.cancelEnabled = true;
    readInstalledVersion();
    setLabel(UpdateTexts::done());
    emit completionAlert(u"Update complete"_s, u"The update was completed without any problems"_s);
    emit finished();
}

void UpdateSection::failed(const QString& reason)
{
    // Nothing broken was installed; the old set stays and the next check tries again.
    problem = reason;
    shown.progress = 0;
    shown.updateButtonEnabled = true;
    shown.cancelEnabled = false;
    unblockButtons();
    readInstalledVersion();
    setLabel(UpdateTexts::failed(reason));
    emit finished();
}

void UpdateSection::cancelUpdate()
{
    updater.cancel();
}

void UpdateSection::blockButtons()
{
    shown.sectionButtonsEnabled = false;
}

void UpdateSection::unblockButtons()
{
    shown.sectionButtonsEnabled = true;
}

void UpdateSection::setLabel(const QString& text)
{
    // Every label change also publishes the rest of the display, so field changes made just before
    // it reach the view in one displayChanged.
    shown.label = text;
    emit displayChanged();
}
