/*
 * Presents the progress of an UpdateProcedure as a display state in `shown` (label, progress and
 * button enables), emitting displayChanged on each change. A call to update goes through
 * verificaVersiune to updater.start(). The procedure's signals then reach the handlers below one
 * step at a time. After the installed signal, the single-shot `completion` timer runs allDone once
 * its delay is over. Every outcome that ends a run (up to date, unavailable, canceled, failed,
 * done) emits finished.
 */
#include "database/bDataUps.h"

using namespace Qt::StringLiterals;

bDataUps::bDataUps(UpdateProcedure::Passwords passwords, QObject* parent)
    : QObject(parent)
    , updater(std::move(passwords))
{
    // Single shot, so allDone runs once for each install.
    completion.setSingleShot(true);
    connect(&completion, &QTimer::timeout, this, &bDataUps::allDone);
    connect(&updater, &UpdateProcedure::contacting, this, &bDataUps::Outside);
    connect(&updater, &UpdateProcedure::serverUnavailable, this, &bDataUps::DownMe);
    connect(&updater, &UpdateProcedure::upToDate, this, [this] {
        setLabel(u"Your database is up to date"_s);
        emit finished();
    });
    connect(&updater, &UpdateProcedure::downloadStarted, this, &bDataUps::incepeUpdate);
    connect(&updater, &UpdateProcedure::downloadProgress, this, &bDataUps::totalbar);
    connect(&updater, &UpdateProcedure::downloadComplete, this, &bDataUps::downloadatTerminat);
    connect(&updater, &UpdateProcedure::unpacking, this, &bDataUps::informatii);
    connect(&updater, &UpdateProcedure::installed, this, &bDataUps::terminatTot);
    connect(&updater, &UpdateProcedure::failed, this, &bDataUps::failed);
    connect(&updater, &UpdateProcedure::canceled, this, [this] {
        // Zeroes progress and unlocks the buttons; the cancel button's state is left unchanged.
        shown.progress = 0;
        shown.updateButEnabled = true;
        unBlockBut();
        setLabel(u"Update canceled"_s);
        emit finished();
    });
}

void bDataUps::update(QObject* sender)
{
    verificaVersiune(sender);
}

void bDataUps::verificaVersiune(QObject* /*sender*/)
{
    // A second press while one runs is dropped.
    if (completion.isActive()) {
        return;
    }
    // Drops the reason left by an earlier run before the new one starts.
    problem.clear();
    updater.start();
}

void bDataUps::Outside()
{
    setLabel(u"Contacting our servers"_s);
}

void bDataUps::DownMe(const QString& reason)
{
    // The label stays generic and the reason is kept in `problem`.
    problem = reason;
    setLabel(u"Update server unavailable"_s);
    emit finished();
}

void bDataUps::incepeUpdate()
{
    shown.updateButEnabled = false;
    // The other section buttons stay locked until a run ends.
    blockBut();
    shown.progress = 0;
    shown.cancelEnabled = true;
    setLabel(u"Please wait while the update is complete"_s);
}

void bDataUps::totalbar(qint64 received, qint64 total)
{
    // Percent received, e.g. 300 of 1200 bytes is 25.0; a total of zero or below gives -1.
    shown.progress = total > 0 ? static_cast<double>(received) / static_cast<double>(total) * 100.0 : -1;
    emit displayChanged();
}

void bDataUps::downloadatTerminat()
{
    setLabel(u"Download complete"_s);
}

void bDataUps::informatii()
{
    // Once unpacking begins, cancel is no longer offered.
    shown.cancelEnabled = false;
    setLabel(u"Please wait while the update is complete"_s);
}

void bDataUps::terminatTot()
{
    // Installed; the completion follows after the wait.
    completion.start(completionDelay);
}

void bDataUps::allDone()
{
    // Puts the display back to its idle state, then sends the alert and finished.
    shown.updateButEnabled = true;
    unBlockBut();
    shown.progress = 0;
    shown.cancelEnabled = true;
    setLabel(u"Update done"_s);
    emit completionAlert(u"Update complete"_s, u"The update was completed without any problems"_s);
    emit finished();
}

void bDataUps::failed(const QString& reason)
{
    // Nothing broken was installed; the old set stays and the next check tries again.
    problem = reason;
    shown.progress = 0;
    shown.updateButEnabled = true;
    // After a failure, cancel stays disabled until the next download turns it on.
    shown.cancelEnabled = false;
    unBlockBut();
    setLabel(u"Update failed: "_s + reason);
    emit finished();
}

void bDataUps::Cancel(QObject* /*sender*/)
{
    // The procedure reports the result through its canceled signal.
    updater.cancel();
}

void bDataUps::blockBut()
{
    shown.sectionButtonsEnabled = false;
}

void bDataUps::unBlockBut()
{
    shown.sectionButtonsEnabled = true;
}

void bDataUps::setLabel(const QString& text)
{
    // Any label change is announced; totalbar announces progress itself.
    shown.label = text;
    emit displayChanged();
}
