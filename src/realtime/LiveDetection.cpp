#include "realtime/LiveDetection.h"

#include "platform/ScannedTree.h"
#include "appdata/AllowList.h"
#include "database/DatabaseStore.h"
#include "database/ListDatabase.h"
#include "platform/FolderAccess.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;

LiveDetection::LiveDetection(ScanContext scanContext, QObject* parent)
    : QObject(parent)
    , context(std::move(scanContext))
{}

LiveDetection::~LiveDetection()
{
    token.cancel();
    liveCheckThread.cancel();
    liveCheckThread.wait();
}

QString LiveDetection::watchedFolder() const
{
    return context.locations.underRoot(u"/Applications"_s);
}

void LiveDetection::setOn(bool watching)
{
    on = watching;
    if (!on) {
        lastProblem.clear();
        if (!present.isEmpty()) {
            present.clear();
            emit presentChanged();
        }
    }
    emit stateChanged();
}

void LiveDetection::startAtLaunch()
{
    setOn(true);
    watchApplications();
}

void LiveDetection::toggle()
{
    if (!isOn()) {
        setOn(true);
        watchApplications();
    } else {
        // Off reports nothing, and an idle watcher is of no use: it goes.
        setOn(false);
        watcher.reset();
    }
}

void LiveDetection::watchApplications()
{
    const bool wholeDisk = context.defaults->wholeDiskGranted();
    const QString accessFolder = context.locations.underRoot(wholeDisk ? u"/"_s : u"/Applications"_s);
    const QString watched = watchedFolder();
    if (!ScannedTree(context.locations.root()).status(watched).isDirectory) {
        watcher.reset();
        setOn(false);
        lastProblem = u"The applications folder cannot be watched: %1 does not exist"_s.arg(watched);
        emit stateChanged();
        return;
    }
    const std::shared_ptr<FolderAccess> access = FolderAccess::fileAccess(context, token);
    (void)access->persistPermissionPath(accessFolder);
    // A question is a dialog of its own: the watch starts when it is answered.
    QPointer<LiveDetection> self(this);
    FolderAccess::request(access, accessFolder, true, [self, watched](bool granted, const QString& refusal) {
        if (self) {
            self->startWatching(watched, granted, refusal);
        }
    });
}

void LiveDetection::startWatching(const QString& watched, bool granted, const QString& refusal)
{
    // Switched off while the question was open: nothing is watched.
    if (!isOn()) {
        return;
    }
    QString problem;
    if (granted) {
        watcher = FolderSettleWatcher::watch(watched, [this] { folderChanged(); }, settleTiming);
        if (!watcher) {
            FolderSettleWatcher probe(watched);
            (void)probe.start();
            problem = probe.lastError();
        }
    } else {
        watcher.reset();
        problem = refusal.isEmpty() ? u"access to it was not granted"_s : refusal;
    }
    // Nothing watched is never "protected": the off state, and why.
    if (!watcher) {
        setOn(false);
        lastProblem = u"The applications folder cannot be watched: %1 (%2)"_s.arg(problem, watched);
        emit stateChanged();
        return;
    }
    // The watch sees only what changes from now on: what is already there is checked once.
    checkApplications();
}

void LiveDetection::folderChanged()
{
    if (!isOn()) {
        return;
    }
    checkApplications();
}

std::optional<QStringList> LiveDetection::liveLines(QString* problem) const
{
    const QString liveDatabase = DatabaseStore::of(context).liveDatabase();
    const std::optional<QByteArray> plain = ListDatabase::open(liveDatabase, problem);
    if (!plain) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(*plain);
    if (decoder.hasError()) {
        if (problem) {
            *problem = u"%1 is not UTF-8 text"_s.arg(liveDatabase);
        }
        return std::nullopt;
    }
    // Every line break: line feed, carriage return, form feed, vertical tab, next line, line and
    // paragraph separators. Lines are not trimmed.
    static const QRegularExpression breaks(u"[\\n\\r\\f\\v\\x{0085}\\x{2028}\\x{2029}]"_s);
    return text.split(breaks);
}

void LiveDetection::checkApplications()
{
    // One check at a time; a request while one runs is dropped.
    liveCheckThread.start(token, [this] {
        QString problem;
        const std::optional<QStringList> lines = liveLines(&problem);
        QMetaObject::invokeMethod(
            this,
            [this, lines, problem] {
                liveCheckThread.finishWork(token);
                if (!lines) {
                    // Watching with a list that cannot be read would find nothing, in silence.
                    if (isOn()) {
                        lastProblem = u"The live-detection list cannot be opened: "_s + problem;
                        emit stateChanged();
                        emit listUnreadable(lastProblem);
                    }
                    return;
                }
                reportListed(*lines);
            },
            Qt::QueuedConnection);
    });
}

void LiveDetection::reportListed(const QStringList& lines)
{
    if (!isOn()) {
        return;
    }
    const ScannedTree tree(context.locations.root());
    // What the user allowed stays quiet while it is what it was when allowed.
    QString problem;
    const AllowMatcher allowed = AllowList(context.process.applicationDataFolder).matcher(tree.root(), &problem);
    QStringList now;
    for (const QString& line : lines) {
        if (line.size() < 2) {
            continue;
        }
        // A path of the scanned system, looked for under its root and shown as it is on disk.
        const QString onDisk = context.locations.underRoot(line);
        if (!tree.status(onDisk).exists || allowed.allows(tree, onDisk, threatName()) || now.contains(onDisk)) {
            continue;
        }
        now.append(onDisk);
    }
    // Each arrival is said once; what stays is not said again when another arrives.
    const QStringList before = std::exchange(present, now);
    for (const QString& path : std::as_const(present)) {
        if (!before.contains(path)) {
            emit detected(path);
        }
    }
    if (present != before) {
        emit presentChanged();
    }
}
