// The shell's engine kept loaded: started at launch, its state in the status section, loaded
// again when its signatures change, ended with the window that started it.
#include "app/ApplicationShell.h"

#include "app/SettingsWindow.h"
#include "app/StatusView.h"
#include "app/MainWindow.h"
#include "base/ThreadOperation.h"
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
    void add(const EngineService& service)
    {
        const QMutexLocker lock(&mutex);
        if (!folders.contains(service.folder())) {
            folders.append(service.folder());
            engines.append(service);
        }
    }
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

EngineService ApplicationShell::engineService() const
{
    return EngineService::of(options.process, options.defaults->systemSignatures());
}

void ApplicationShell::connectEngineService()
{
    engineKeeper = std::make_unique<ThreadOperation>();
    startedEngines = std::make_shared<StartedEngines>();
    // Its scans leave the engine they started running; the window ends it.
    scanSession->engine().setKeeper([started = startedEngines](const EngineService& service) { started->add(service); });
    connect(&scanSession->engine(), &EngineScan::notice, this,
            [this](const QString& text) { mainWindow->statusView->setNotice(text); });

    settings->keepEngineLoaded->setChecked(options.defaults->engine() == Settings::Engine::Service);
    connect(settings->keepEngineLoaded, &QCheckBox::clicked, this, [this](bool on) {
        (void)options.defaults->setEngine(on ? Settings::Engine::Service : Settings::Engine::Clamscan);
        if (on) {
            startEngineService();
        } else {
            stopEngineService();
        }
    });

    const qint64 limit = EngineProcess::parseSize(options.defaults->maxFileSize())
                             .value_or(EngineProcess::defaultSizeLimit);
    settings->engineSizeLimit->setValue(int(std::max<qint64>(limit >> 20, 1)));
    connect(settings->engineSizeLimit, &QSpinBox::valueChanged, this, [this](int megabytes) {
        (void)options.defaults->setMaxFileSize(u"%1M"_s.arg(megabytes));
    });

    // Signatures added, removed or updated (by an update, by the user) are loaded again once the
    // folder has been quiet for a second.
    signatureSettle = new QTimer(this);
    signatureSettle->setSingleShot(true);
    signatureSettle->setInterval(1000);
    connect(signatureSettle, &QTimer::timeout, this, &ApplicationShell::reloadEngineService);
    signatureWatcher = std::make_unique<QFileSystemWatcher>();
    connect(signatureWatcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
        watchSignatures();
        signatureSettle->start();
    });
    connect(signatureWatcher.get(), &QFileSystemWatcher::fileChanged, this, [this] {
        watchSignatures();
        signatureSettle->start();
    });
}

void ApplicationShell::watchSignatures()
{
    // The folder and each file in it: an update renames files in, a user may rewrite one.
    const QDir folder(DatabaseStore::of(options.process).engineFolder());
    if (folder.exists() && !signatureWatcher->directories().contains(folder.path())) {
        signatureWatcher->addPath(folder.path());
    }
    for (const QString& file : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (!signatureWatcher->files().contains(folder.filePath(file))) {
            signatureWatcher->addPath(folder.filePath(file));
        }
    }
}

void ApplicationShell::startEngineService()
{
    // The store is complete by now: its folder can be watched.
    watchSignatures();
    if (options.defaults->engine() == Settings::Engine::Clamscan) {
        mainWindow->statusView->setEngineState(u"A new engine process for each scan (see Settings)"_s);
        return;
    }
    EngineService service = engineService();
    if (!service.isInstalled()) {
        mainWindow->statusView->setEngineState(
            u"clamd is not installed: scans load the signatures each time (Debian: apt-get install clamav-daemon)"_s);
        return;
    }
    mainWindow->statusView->setEngineState(u"Engine loading…"_s);
    // Another start (a setting changed) takes over from one still loading.
    engineKeeper->cancel();
    const CancellationToken token;
    engineKeeper->start(token, [this, service, token]() mutable {
        bool startedHere = false;
        const Result started = service.status().state == EngineServiceStatus::State::ready
                                   ? Result::success()
                                   : service.start(token, 300000, &startedHere);
        if (startedHere && started) {
            startedEngines->add(service);
        }
        const EngineServiceStatus now = started ? service.status() : EngineServiceStatus();
        if (token.isCancelled()) {
            return;
        }
        // The shell waits for this thread before it goes: it is there to be told.
        QMetaObject::invokeMethod(
            this,
            [this, started, now] {
                mainWindow->statusView->setEngineState(started ? readyText(now)
                                                               : u"Could not be started: "_s + started.reason());
            },
            Qt::QueuedConnection);
    });
}

void ApplicationShell::reloadEngineService()
{
    if (options.defaults->engine() == Settings::Engine::Clamscan || engineKeeper->isBusy()) {
        // Still starting: it loads what is there now.
        return;
    }
    EngineService service = engineService();
    const CancellationToken token;
    engineKeeper->start(token, [this, service, token]() mutable {
        if (service.status().state != EngineServiceStatus::State::ready || !service.signaturesChanged()) {
            return;
        }
        QMetaObject::invokeMethod(
            this, [this] { mainWindow->statusView->setEngineState(u"Engine reloading…"_s); }, Qt::QueuedConnection);
        const Result reloaded = service.reload(token);
        const EngineServiceStatus now = service.status();
        if (token.isCancelled()) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, reloaded, now] {
                mainWindow->statusView->setEngineState(readyText(now));
                // A set it refused: it keeps those it had, and says why.
                if (!reloaded) {
                    mainWindow->statusView->setNotice(reloaded.reason());
                }
            },
            Qt::QueuedConnection);
    });
}

void ApplicationShell::stopEngineService()
{
    if (!engineKeeper) {
        return;
    }
    // A start still loading ends the engine it started.
    engineKeeper->cancel();
    engineKeeper->wait();
    for (EngineService& started : startedEngines->take()) {
        (void)started.stop(3000);
    }
    if (mainWindow) {
        mainWindow->statusView->setEngineState(options.defaults->engine() == Settings::Engine::Clamscan
                                                   ? u"A new engine process for each scan (see Settings)"_s
                                                   : QString());
    }
}
