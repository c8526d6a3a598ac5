/*
 * Keeps the scanning engine service loaded for the window. The constructor ties the settings'
 * check boxes and size box to the stored defaults. It also gives the scan session a keeper that
 * records each engine service a scan starts. start and reload run on the keeper worker and report
 * back to the status view through queued calls on the main thread. stop cancels and waits for that
 * worker before it stops every recorded service. Any change in the signature folder or one of its
 * files restarts a one-second single-shot timer, so a burst of changes ends in one reload.
 */
#include "app/EngineSection.h"

#include "app/SettingsWindow.h"
#include "app/StatusView.h"
#include "database/DatabaseStore.h"
#include "scan/EngineProcess.h"
#include "scan/EngineService.h"
#include "scan/ScanSession.h"

#include <QCheckBox>
#include <QDir>
#include <QFileSystemWatcher>
#include <QLocale>
#include <QMutex>
#include <QSpinBox>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

// Engines started by the window's workers, recorded there.
struct StartedEngines {
    // Records a service once per folder: a second one for a folder already listed is dropped, so
    // each engine is stopped once. The mutex is there because workers add while the main thread
    // takes.
    void add(const EngineService& service)
    {
        const QMutexLocker lock(&mutex);
        if (!folders.contains(service.folder())) {
            folders.append(service.folder());
            engines.append(service);
        }
    }
    // Hands over every recorded service and clears the folders as well, so an engine started after
    // a take is recorded again rather than taken for a duplicate.
    QList<EngineService> take()
    {
        const QMutexLocker lock(&mutex);
        folders.clear();
        return std::exchange(engines, {});
    }

    QMutex mutex;
    QStringList folders;
    QList<EngineService> engines;
};

namespace {

// A negative count or size means unknown and is left out: signatures 1234 with memory -1 gives
// Ready, a dash and the locale's form of 1234 signatures, with no size.
QString readyText(const EngineServiceStatus& status)
{
    QString text = u"Ready"_s;
    if (status.signatures >= 0) {
        text += u" — %1 signatures"_s.arg(QLocale().toString(status.signatures));
    }
    if (status.memoryBytes >= 0) {
        text += u", "_s + QLocale().formattedDataSize(status.memoryBytes);
    }
    return text;
}

} // namespace

// Built anew each call from the process options and the stored system-signature setting, so a
// changed setting is picked up by the next start or reload.
EngineService EngineSection::engineService() const
{
    return EngineService::of(options.process, options.defaults->systemSignatures());
}

// The keeper given to the session captures the shared StartedEngines, not this section, so the
// record stays alive for as long as the session holds that keeper.
EngineSection::EngineSection(const ShellOptions& shellOptions, ScanSession& session, StatusView& statusView,
                             SettingsWindow& settings, QObject* parent)
    : QObject(parent)
    , options(shellOptions)
    , status(&statusView)
    , started(std::make_shared<StartedEngines>())
{
    // Its scans leave the engine they started running; the window ends it.
    session.engine().setKeeper([engines = started](const EngineService& service) { engines->add(service); });
    // Notices go to the status view only while it exists; the QPointer turns null once the view is
    // deleted.
    connect(&session.engine(), &EngineScan::notice, this, [this](const QString& text) {
        if (status) {
            status->setNotice(text);
        }
    });

    settings.keepEngineLoaded->setChecked(options.defaults->engine() == Settings::Engine::Service);
    // Checking the box stores the Service engine and starts it at once; clearing it stores
    // Clamscan and stops the engines the window started.
    connect(settings.keepEngineLoaded, &QCheckBox::clicked, this, [this](bool on) {
        (void)options.defaults->setEngine(on ? Settings::Engine::Service : Settings::Engine::Clamscan);
        if (on) {
            start();
        } else {
            stop();
        }
    });

    // Scans read the setting when they start.
    settings.rememberClean->setChecked(options.defaults->verdictCache());
    connect(settings.rememberClean, &QCheckBox::clicked, this,
            [this](bool on) { (void)options.defaults->setVerdictCache(on); });

    // The stored size text is parsed to bytes, or the default when it cannot be parsed, and shown
    // in whole megabytes of at least 1: 52428800 bytes shows 50, while 100000 bytes shifts to 0
    // and shows 1.
    const qint64 limit = EngineProcess::parseSize(options.defaults->maxFileSize())
                             .value_or(EngineProcess::defaultSizeLimit);
    settings.engineSizeLimit->setValue(int(std::max<qint64>(limit >> 20, 1)));
    // Each value is stored as megabytes with an M suffix: 50 becomes "50M".
    connect(settings.engineSizeLimit, &QSpinBox::valueChanged, this, [this](int megabytes) {
        (void)options.defaults->setMaxFileSize(u"%1M"_s.arg(megabytes));
    });

    // Signatures added, removed or updated (by an update, by the user) are loaded again once the
    // folder has been quiet for a second.
    signatureSettle.setSingleShot(true);
    signatureSettle.setInterval(1000);
    connect(&signatureSettle, &QTimer::timeout, this, &EngineSection::reload);
    // Watching again first puts files renamed in by an update under watch for the next change.
    connect(&signatureWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchSignatures();
        signatureSettle.start();
    });
    // A file replaced by a rename can fall out of the watcher; watchSignatures adds back any path
    // it no longer holds.
    connect(&signatureWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
        watchSignatures();
        signatureSettle.start();
    });
}

EngineSection::~EngineSection()
{
    // stop waits for the keeper worker, whose queued calls and lambdas hold this section's
    // pointer.
    stop();
}

void EngineSection::setState(const QString& text)
{
    if (status) {
        status->setEngineState(text);
    }
}

void EngineSection::watchSignatures()
{
    // The folder and each file in it: an update renames files in, a user may rewrite one.
    const QDir folder(DatabaseStore::of(options.process).engineFolder());
    // A path is added only when not yet watched, so calling this after every change adds just the
    // new files.
    if (folder.exists() && !signatureWatcher.directories().contains(folder.path())) {
        signatureWatcher.addPath(folder.path());
    }
    // Hidden files are watched too.
    for (const QString& file : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (!signatureWatcher.files().contains(folder.filePath(file))) {
            signatureWatcher.addPath(folder.filePath(file));
        }
    }
}

void EngineSection::start()
{
    // The store is complete by now: its folder can be watched.
    watchSignatures();
    if (options.defaults->engine() == Settings::Engine::Clamscan) {
        setState(u"A new engine process for each scan (see Settings)"_s);
        return;
    }
    EngineService service = engineService();
    if (!service.isInstalled()) {
        setState(
            u"clamd is not installed: scans load the signatures each time (Debian: apt-get install clamav-daemon)"_s);
        return;
    }
    setState(u"Engine loading…"_s);
    // Another start (a setting changed) takes over from one still loading.
    keeper.cancel();
    const CancellationToken token;
    keeper.start(token, [this, service, token]() mutable {
        bool startedHere = false;
        // An engine already ready is not started again and so is never recorded: one that ran
        // before the window is left running when it ends. startedHere tells whether this call
        // launched it.
        const Result result = service.status().state == EngineServiceStatus::State::ready
                                   ? Result::success()
                                   : service.start(token, 300000, &startedHere);
        if (startedHere && result) {
            started->add(service);
        }
        // On failure an empty status is taken instead of asking the engine again.
        const EngineServiceStatus now = result ? service.status() : EngineServiceStatus();
        // A cancelled start reports nothing: stop or a later start has taken over.
        if (token.isCancelled()) {
            return;
        }
        // This section waits for this thread before it goes: it is there to be told.
        QMetaObject::invokeMethod(
            this,
            [this, result, now] {
                setState(result ? readyText(now) : u"Could not be started: "_s + result.reason());
            },
            Qt::QueuedConnection);
    });
}

void EngineSection::reload()
{
    // A reload while the keeper is busy is dropped rather than queued.
    if (options.defaults->engine() == Settings::Engine::Clamscan || keeper.isBusy()) {
        // Still starting: it loads what is there now.
        return;
    }
    EngineService service = engineService();
    const CancellationToken token;
    keeper.start(token, [this, service, token]() mutable {
        // Only a ready engine whose signaturesChanged reports true is reloaded; otherwise the
        // state text is left as it is.
        if (service.status().state != EngineServiceStatus::State::ready || !service.signaturesChanged()) {
            return;
        }
        // The reloading text is posted before the blocking reload and the final text after it;
        // queued calls to the same object keep them in that order.
        QMetaObject::invokeMethod(
            this, [this] { setState(u"Engine reloading…"_s); }, Qt::QueuedConnection);
        const Result reloaded = service.reload(token);
        const EngineServiceStatus now = service.status();
        if (token.isCancelled()) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, reloaded, now] {
                setState(readyText(now));
                // A set it refused: the engine was stopped, and the reason is said.
                if (!reloaded && status) {
                    status->setNotice(reloaded.reason());
                }
            },
            Qt::QueuedConnection);
    });
}

void EngineSection::stop()
{
    // A start still loading ends the engine it started.
    keeper.cancel();
    keeper.wait();
    // take empties the record, so a second stop, such as the destructor's after a cleared box,
    // stops nothing twice.
    for (EngineService& started : started->take()) {
        (void)started.stop(3000);
    }
    // In Service mode the state text is cleared until start sets it again.
    setState(options.defaults->engine() == Settings::Engine::Clamscan
                 ? u"A new engine process for each scan (see Settings)"_s
                 : QString());
}
