#include "scan/EngineService.h"

#include "platform/LocalSocket.h"

#include "base/FileContent.h"
#include "base/FileDescriptor.h"
#include "database/DatabaseStore.h"
#include "platform/ProcessInfo.h"
#include "scan/EngineProcess.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds between two looks at an engine that is starting or stopping.
constexpr int pollInterval = 100;

QString engineConfiguration(const QString& folder)
{
    // Each scan hands over only files within its own size limit; the engine reads what it is
    // given up to the largest limit a scan can have, archives opened, and names a file it does
    // not read whole (beyond its limits or out of time) as a detection of its own kind.
    // One engine in memory at a time: a reload stops scans for a moment instead of holding two.
    // A reload waits until every worker thread of the engine has ended, and an idle one ends
    // after `IdleTimeout`: two seconds instead of thirty.
    return u"Foreground yes\n"
           "LocalSocket %1/clamd.sock\n"
           "LocalSocketMode 600\n"
           "FixStaleSocket yes\n"
           "PidFile %1/clamd.pid\n"
           "TemporaryDirectory %1/work\n"
           "DatabaseDirectory %1/signatures\n"
           "LogFile %1/clamd.log\n"
           "LogTime yes\n"
           "MaxFileSize 4000M\n"
           "AlertExceedsMax yes\n"
           "ScanArchive yes\n"
           "ConcurrentDatabaseReload no\n"
           "SelfCheck 0\n"
           "IdleTimeout 2\n"_s.arg(folder);
}

} // namespace

QString EngineServiceStatus::stateName(State state)
{
    switch (state) {
    case State::loading:
        return u"loading"_s;
    case State::ready:
        return u"ready"_s;
    case State::stopped:
        break;
    }
    return u"stopped"_s;
}

EngineService::EngineService(QString daemon, const QString& signatureFolder, const QString& baseFolder,
                             QString systemFolder, const QString& recordFolder)
    : daemon(std::move(daemon))
    , signatureFolder(signatureFolder)
    , systemFolder(std::move(systemFolder))
{
    // Short, so the socket's path stays far below the 107 bytes a Unix socket may have. With and
    // without the system's set are two engines.
    QByteArray keyed = QFile::encodeName(QDir::cleanPath(signatureFolder));
    if (!this->systemFolder.isEmpty()) {
        keyed += '\0' + QFile::encodeName(QDir::cleanPath(this->systemFolder));
    }
    const QByteArray key = QCryptographicHash::hash(keyed, QCryptographicHash::Sha256).toHex().left(10);
    QString name = u"quorvex-engine-%1-%2"_s.arg(getuid()).arg(QString::fromLatin1(key));
    if (!recordFolder.isEmpty()) {
        name = recordedName(recordFolder, name);
    }
    privateFolder = QDir::cleanPath(baseFolder) + u'/' + name;
}

QString EngineService::recordedName(const QString& recordFolder, const QString& prefix)
{
    // "PREFIX-" and 16 random hexadecimal digits, chosen by the first program that needs it and
    // read by every later one; two that choose at once agree on the one written first.
    const QByteArray record = QFile::encodeName(recordFolder + u"/engine-"_s + prefix.section(u'-', -1));
    const QRegularExpression shape(u"^"_s + QRegularExpression::escape(prefix) + u"-[0-9a-f]{16}$"_s);
    const auto readRecord = [&]() -> QString {
        const std::optional<QByteArray> said = FileContent::readAll(QFile::decodeName(record), nullptr, 256);
        const QString name = said ? QString::fromLatin1(said->trimmed()) : QString();
        return shape.match(name).hasMatch() ? name : QString();
    };
    if (const QString known = readRecord(); !known.isEmpty()) {
        return known;
    }
    QByteArray random(8, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), 2);
    const QString chosen = prefix + u'-' + QString::fromLatin1(random.toHex());
    if (QDir().mkpath(recordFolder)) {
        const FileDescriptor file(::open(record.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.isOpen()) {
            const QByteArray text = chosen.toLatin1() + '\n';
            if (::write(file.get(), text.constData(), size_t(text.size())) == text.size()) {
                return chosen;
            }
        } else if (const QString known = readRecord(); !known.isEmpty()) {
            return known;
        }
    }
    // Nowhere to keep it: a name of its own for this program, which no one can guess either.
    return chosen;
}

EngineService EngineService::of(const Environment& process, bool systemSignatures)
{
    return EngineService(findDaemon(process.engineDaemon), DatabaseStore::of(process).engineFolder(),
                         process.engineServiceBase, systemSignatures ? EngineProcess::systemSignatureFolder() : QString(),
                         process.applicationDataFolder);
}

QString EngineService::findDaemon(const QString& chosen)
{
    if (!chosen.isEmpty()) {
        return QFileInfo(chosen).isExecutable() ? chosen : QString();
    }
    const QString onPath = QStandardPaths::findExecutable(u"clamd"_s);
    return !onPath.isEmpty() ? onPath
                             : QStandardPaths::findExecutable(
                                   u"clamd"_s, {u"/usr/sbin"_s, u"/usr/local/sbin"_s, u"/opt/homebrew/sbin"_s});
}

Result EngineService::prepareFolder() const
{
    const QByteArray path = QFile::encodeName(privateFolder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return Result::failure(u"%1 could not be made: %2"_s.arg(privateFolder, QString::fromLocal8Bit(strerror(errno))));
    }
    // Someone else's folder, a link or a folder others may enter is never used.
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
        (status.st_mode & 077) != 0) {
        return Result::failure(u"%1 is not a private folder of this account; remove it and start again"_s.arg(privateFolder));
    }
    for (const QString& inner : {u"work"_s, u"signatures"_s}) {
        if (::mkdir(QFile::encodeName(privateFolder + u'/' + inner).constData(), 0700) != 0 && errno != EEXIST) {
            return Result::failure(u"%1/%2 could not be made"_s.arg(privateFolder, inner));
        }
    }
    return FileContent::writeAtomically(privateFolder + u"/clamd.conf"_s, engineConfiguration(privateFolder).toUtf8());
}

Result EngineService::linkSignatures() const
{
    // Every file of the store's signature folder, whatever its name: the engine loads them all.
    QDir links(privateFolder + u"/signatures"_s);
    for (const QString& old : links.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        links.remove(old);
    }
    const QDir store(signatureFolder);
    if (!store.exists()) {
        return Result::failure(u"the signature folder %1 does not exist"_s.arg(signatureFolder));
    }
    const QByteArray state = signatureState();
    for (const QString& folder : {signatureFolder, systemFolder}) {
        if (folder.isEmpty()) {
            continue;
        }
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            // A name in both: the store's own file is the one loaded.
            if (QFileInfo::exists(links.filePath(file.fileName())) && folder == systemFolder) {
                continue;
            }
            if (!QFile::link(file.absoluteFilePath(), links.filePath(file.fileName()))) {
                return Result::failure(u"%1 could not be linked into %2"_s.arg(file.absoluteFilePath(), links.path()));
            }
        }
    }
    return FileContent::writeAtomically(privateFolder + u"/signatures.state"_s, state);
}

QByteArray EngineService::signatureState() const
{
    QByteArray state;
    for (const QString& folder : {signatureFolder, systemFolder}) {
        if (folder.isEmpty()) {
            continue;
        }
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            state += QFile::encodeName(file.absoluteFilePath()) + '\t' + QByteArray::number(file.size()) + '\t' +
                     QByteArray::number(file.lastModified().toMSecsSinceEpoch()) + '\n';
        }
    }
    return state;
}

bool EngineService::signaturesChanged() const
{
    return FileContent::readAll(privateFolder + u"/signatures.state"_s) != std::optional<QByteArray>(signatureState());
}

qint64 EngineService::pidOnFile() const
{
    const std::optional<QByteArray> pid = FileContent::readAll(privateFolder + u"/clamd.pid"_s, nullptr, 64);
    return pid ? pid->trimmed().toLongLong() : 0;
}

std::optional<QByteArray> EngineService::command(const QByteArray& name, int timeoutMs) const
{
    const FileDescriptor socket = LocalSocket::connectTo(socketPath());
    if (!socket.isOpen()) {
        return std::nullopt;
    }
    const QByteArray request = 'z' + name + '\0';
    if (!LocalSocket::sendAll(socket.get(), request.constData(), size_t(request.size()))) {
        return std::nullopt;
    }
    QByteArray answer;
    QDeadlineTimer deadline(timeoutMs);
    while (!answer.endsWith('\0')) {
        pollfd wait{socket.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t got = ::recv(socket.get(), buffer, sizeof(buffer), 0);
        if (got <= 0) {
            break;
        }
        answer.append(buffer, got);
    }
    if (answer.endsWith('\0')) {
        answer.chop(1);
    }
    return answer;
}

Result EngineService::awaitReady(qint64 pid, const CancellationToken& cancel, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Ready once it answers and its log says what it loaded (the status reports that count;
        // the line can reach the file a moment after the socket answers).
        if (command("PING", 2000) == QByteArray("PONG") && !lastLogLine(" signatures").isEmpty()) {
            return Result::success();
        }
        if (pid > 0 && !ProcessInfo::isAlive(pid)) {
            QString said = lastLogLine("ERROR");
            said = said.mid(said.indexOf(u"ERROR"_s));
            return Result::failure(u"the engine ended while it loaded its signatures"_s +
                                   (said.isEmpty() ? QString() : u": "_s + said));
        }
        if (cancel.isCancelled()) {
            return Result::failure(u"stopped"_s);
        }
        QThread::msleep(pollInterval);
    }
    return Result::failure(u"the engine did not answer within %1 seconds"_s.arg(timeoutMs / 1000));
}

Result EngineService::start(const CancellationToken& cancel, int timeoutMs, bool* startedHere)
{
    if (startedHere) {
        *startedHere = false;
    }
    if (daemon.isEmpty()) {
        return Result::failure(u"clamd is not installed (Debian: apt-get install clamav-daemon)"_s);
    }
    if (const Result prepared = prepareFolder(); !prepared) {
        return prepared;
    }
    // One program starts it; another that comes meanwhile waits and uses that engine.
    const FileDescriptor lock(::open(QFile::encodeName(privateFolder + u"/start.lock"_s).constData(),
                                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    const QDeadlineTimer deadline(timeoutMs);
    while (!lock.isOpen() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (!lock.isOpen() || deadline.hasExpired() || cancel.isCancelled()) {
            return Result::failure(u"the engine's folder could not be locked"_s);
        }
        QThread::msleep(pollInterval);
    }
    const qint64 running = pidOnFile();
    if (ProcessInfo::isRunning(running, QFile::encodeName(privateFolder + u"/clamd.conf"_s))) {
        return awaitReady(running, cancel, int(deadline.remainingTime()));
    }
    // What a dead engine left goes.
    for (const QString& left : {socketPath(), QString(privateFolder + u"/clamd.pid"_s), logPath()}) {
        QFile::remove(left);
    }
    if (const Result linked = linkSignatures(); !linked) {
        return linked;
    }
    // Its streams go to a file of its own: a caller reading this program's to their end never
    // waits for the engine.
    QProcess engine;
    engine.setProgram(daemon);
    engine.setArguments({u"-c"_s, privateFolder + u"/clamd.conf"_s});
    engine.setStandardInputFile(QProcess::nullDevice());
    engine.setStandardOutputFile(privateFolder + u"/clamd.out"_s);
    engine.setStandardErrorFile(privateFolder + u"/clamd.out"_s, QIODevice::Append);
    engine.setWorkingDirectory(privateFolder);
    qint64 pid = 0;
    if (!engine.startDetached(&pid)) {
        return Result::failure(u"%1 could not be started: %2"_s.arg(daemon, engine.errorString()));
    }
    if (startedHere) {
        *startedHere = true;
    }
    Result ready = awaitReady(pid, cancel, int(deadline.remainingTime()));
    if (!ready && ProcessInfo::isAlive(pid)) {
        // Stopped or out of time while it loads: an engine no one waits for does not stay.
        (void)ProcessInfo::signalIfRunning(pid, QFile::encodeName(privateFolder + u"/clamd.conf"_s), SIGKILL);
        QDeadlineTimer gone(5000);
        while (ProcessInfo::isAlive(pid) && !gone.hasExpired()) {
            QThread::msleep(pollInterval / 10);
        }
        removeFolder();
    }
    return ready;
}

Result EngineService::stop(int waitMs)
{
    // Only the engine started with this folder's configuration is asked or made to end: a process
    // that got its id after it ended is never signalled.
    const QByteArray configuration = QFile::encodeName(privateFolder + u"/clamd.conf"_s);
    const qint64 pid = pidOnFile();
    if (!ProcessInfo::isRunning(pid, configuration)) {
        removeFolder();
        return Result::success();
    }
    (void)command("SHUTDOWN", 2000);
    QDeadlineTimer deadline(waitMs);
    while (ProcessInfo::isRunning(pid, configuration) && !deadline.hasExpired()) {
        QThread::msleep(pollInterval);
    }
    if (ProcessInfo::signalIfRunning(pid, configuration, SIGKILL)) {
        deadline.setRemainingTime(5000);
        while (ProcessInfo::isRunning(pid, configuration) && !deadline.hasExpired()) {
            QThread::msleep(pollInterval / 10);
        }
    }
    if (ProcessInfo::isRunning(pid, configuration)) {
        return Result::failure(u"the engine (process %1) did not end"_s.arg(pid));
    }
    removeFolder();
    return Result::success();
}

void EngineService::removeFolder() const
{
    // Only a folder that is ours: its links go, never what they point to.
    struct stat status {};
    if (::lstat(QFile::encodeName(privateFolder).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == getuid()) {
        QDir(privateFolder).removeRecursively();
    }
}

Result EngineService::reload(const CancellationToken& cancel, int timeoutMs)
{
    // The state of the set the engine has stays on file until it has another: verdicts kept by
    // it are never taken for a newer set's.
    const std::optional<QByteArray> had = loadedSignatures();
    const auto keepsWhatItHad = [&](Result failed) {
        if (had) {
            (void)FileContent::writeAtomically(privateFolder + u"/signatures.state"_s, *had);
        }
        return failed;
    };
    if (const Result linked = linkSignatures(); !linked) {
        return keepsWhatItHad(linked);
    }
    const qsizetype before = FileContent::readAll(logPath()).value_or(QByteArray()).size();
    if (command("RELOAD", 5000) != QByteArray("RELOADING")) {
        return keepsWhatItHad(Result::failure(u"the engine does not answer"_s));
    }
    // The answer says only that it began: the log says how it ended.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && !cancel.isCancelled()) {
        const QByteArray added = FileContent::readAll(logPath()).value_or(QByteArray()).mid(before);
        if (added.contains("Database correctly reloaded")) {
            return Result::success();
        }
        for (const QByteArray& line : added.split('\n')) {
            if (line.contains("ERROR")) {
                // The engine says it keeps the set it had, but then fails every scan
                // ("cl_engine_addref() failed"): it is ended, and the scans fail until the
                // signatures load, rather than talk to an engine that cannot scan.
                (void)stop();
                return Result::failure(u"the engine refused the signatures and was stopped: "_s +
                                       QString::fromUtf8(line.mid(line.indexOf("ERROR"))).trimmed());
            }
        }
        // An idle engine looks at the reload only when a connection wakes it (or after its idle
        // time-out of half a minute): a ping wakes it.
        (void)command("PING", 1000);
        QThread::msleep(pollInterval);
    }
    return keepsWhatItHad(
        Result::failure(cancel.isCancelled() ? u"stopped"_s : u"the engine did not say how its reload ended"_s));
}

std::optional<QByteArray> EngineService::loadedSignatures() const
{
    return FileContent::readAll(privateFolder + u"/signatures.state"_s);
}

QString EngineService::lastLogLine(const QByteArray& marker) const
{
    const QByteArray log = FileContent::readAll(logPath()).value_or(QByteArray());
    const QList<QByteArray> lines = log.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->contains(marker)) {
            return QString::fromUtf8(*line).trimmed();
        }
    }
    return QString();
}

EngineServiceStatus EngineService::status() const
{
    EngineServiceStatus status;
    status.pid = pidOnFile();
    if (!ProcessInfo::isRunning(status.pid, QFile::encodeName(privateFolder + u"/clamd.conf"_s))) {
        status.pid = 0;
        return status;
    }
    status.state = command("PING", 2000) == QByteArray("PONG") ? EngineServiceStatus::State::ready
                                                              : EngineServiceStatus::State::loading;
    if (status.state == EngineServiceStatus::State::ready) {
        status.version = QString::fromUtf8(command("VERSION", 2000).value_or(QByteArray()));
    }
    // "Loaded 8708450 signatures." at the start, "Database correctly reloaded (8708451 signatures)"
    // after a reload: the last of them.
    static const QRegularExpression count(u"(?:Loaded |reloaded \\()(\\d+) signatures"_s);
    const QRegularExpressionMatch loaded = count.match(lastLogLine(" signatures"));
    status.signatures = loaded.hasMatch() ? loaded.captured(1).toLongLong() : -1;
    status.memoryBytes = ProcessInfo::residentBytes(status.pid).value_or(-1);
    return status;
}
