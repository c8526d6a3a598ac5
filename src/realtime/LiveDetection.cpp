#include "realtime/LiveDetection.h"

#include "base/ScannedTree.h"
#include "database/DatabaseStore.h"
#include "database/ListDatabase.h"
#include "platform/FolderAccess.h"

#include <QRegularExpression>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

LiveDetection::LiveDetection(ScanContext scanContext, QObject* parent)
    : QObject(parent)
    , context(std::move(scanContext))
{}

LiveDetection::~LiveDetection()
{
    token.cancel();
    liveDetectionTh.cancel();
    liveDetectionTh.wait();
}

QString LiveDetection::watchedFolder() const
{
    return context.locations.underRoot(u"/Applications"_s);
}

void LiveDetection::setOn(bool on)
{
    shown.enableLiveTitle = on ? u"on"_s : u"off"_s;
    shown.enableLiveImage = on ? u"disable"_s : u"enable"_s;
    shown.titluPrincipal = on ? u"protected"_s : u"no_protected"_s;
    shown.imaginePrincipal = on ? u"shield_on"_s : u"shield_off"_s;
    if (!on) {
        shown.problem.clear();
    }
    emit displayChanged();
}

void LiveDetection::activeazaDetectieLiveStartup()
{
    setOn(true);
    monitorizeazaAplicatiile();
}

void LiveDetection::startLiveDetection(QObject* /*sender*/)
{
    if (!isOn()) {
        setOn(true);
        monitorizeazaAplicatiile();
    } else {
        // Off reports nothing, and an idle watcher is of no use: it goes.
        setOn(false);
        urmaresteAplicatiile.reset();
    }
}

void LiveDetection::monitorizeazaAplicatiile()
{
    const bool wholeDisk = context.defaults->stringForKey(u"permisWholeHDD"_s).size() >= 2;
    const QString accessFolder = context.locations.underRoot(wholeDisk ? u"/"_s : u"/Applications"_s);
    const QString watched = watchedFolder();
    if (!ScannedTree(context.locations.root()).status(watched).isDirectory) {
        urmaresteAplicatiile.reset();
        setOn(false);
        shown.problem = u"The applications folder cannot be watched: %1 does not exist"_s.arg(watched);
        emit displayChanged();
        return;
    }
    const auto access = FolderAccess::fileAccess(context, token);
    (void)access->persistPermissionPath(accessFolder);
    QString problem;
    const bool granted = access->accessFilePath(accessFolder, true, [&] {
        urmaresteAplicatiile = FolderSettleWatcher::urmaresteDirectorulCuRuta(watched, [this] { amDetectatOSchimbare(); });
        if (!urmaresteAplicatiile) {
            FolderSettleWatcher probe(watched);
            (void)probe.incepeUrmarirea();
            problem = probe.lastError();
        }
    });
    if (!granted) {
        urmaresteAplicatiile.reset();
        problem = access->lastProblem().isEmpty() ? u"access to it was not granted"_s : access->lastProblem();
    }
    // Nothing watched is never "protected": the off state, and why.
    if (!urmaresteAplicatiile) {
        setOn(false);
        shown.problem = u"The applications folder cannot be watched: %1 (%2)"_s.arg(problem, watched);
        emit displayChanged();
    }
}

void LiveDetection::amDetectatOSchimbare()
{
    if (!isOn()) {
        return;
    }
    verificaAplicatiile();
}

std::optional<QStringList> LiveDetection::liveLines(QString* problem)
{
    const std::optional<QByteArray> plain = ListDatabase::open(DatabaseStore::liveDatabase(), problem);
    if (!plain) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(*plain);
    if (decoder.hasError()) {
        if (problem) {
            *problem = u"%1 is not UTF-8 text"_s.arg(DatabaseStore::liveDatabase());
        }
        return std::nullopt;
    }
    // Every line break: line feed, carriage return, form feed, vertical tab, next line, line and
    // paragraph separators. Lines are not trimmed.
    static const QRegularExpression breaks(u"[\\n\\r\\f\\v\\x{0085}\\x{2028}\\x{2029}]"_s);
    return text.split(breaks);
}

void LiveDetection::verificaAplicatiile()
{
    // One check at a time; a request while one runs is dropped.
    liveDetectionTh.start(token, [this] {
        QString problem;
        const std::optional<QStringList> lines = liveLines(&problem);
        QMetaObject::invokeMethod(
            this,
            [this, lines, problem] {
                liveDetectionTh.finishWork(token);
                if (!lines) {
                    // Watching with a list that cannot be read would find nothing, in silence.
                    if (isOn()) {
                        shown.problem = u"The live-detection list cannot be opened: "_s + problem;
                        emit displayChanged();
                        emit listUnreadable(shown.problem);
                    }
                    return;
                }
                terminatIncepeVerificarea(*lines);
            },
            Qt::QueuedConnection);
    });
}

void LiveDetection::terminatIncepeVerificarea(const QStringList& lines)
{
    if (!isOn()) {
        return;
    }
    const ScannedTree tree(context.locations.root());
    for (const QString& line : lines) {
        if (line.size() < 2) {
            continue;
        }
        // A path of the scanned system, looked for under its root and shown as it is on disk.
        const QString onDisk = context.locations.underRoot(line);
        if (!tree.status(onDisk).exists) {
            continue;
        }
        emit detected(onDisk);
    }
}
