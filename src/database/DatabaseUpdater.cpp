#include "database/DatabaseUpdater.h"

#include "base/FileContent.h"
#include "database/RuleDocumentParser.h"
#include "database/DatabaseStore.h"
#include "database/ContainerReader.h"
#include "database/RuleDocumentReceiver.h"

#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A version marker is a line or two, never a page.
constexpr qsizetype versionLimit = 256;
QString sizeText(qint64 bytes)
{
    return bytes % (qint64(1) << 30) == 0 ? u"%1 GB"_s.arg(bytes >> 30) : u"%1 MB"_s.arg(bytes >> 20);
}

// The files an update may install, by the names build-update gives them.
const QStringList knownNames{u"malware.db"_s, u"daily.cvd"_s, u"daily.cud"_s, u"bytecode.cvd"_s, u"bytecode.cud"_s,
                             u"hash.check"_s, u"certs.db"_s, u"live.db"_s, u"bundle.db"_s};

QString base64Base()
{
#ifdef QUORVEX_UPDATE_BASE_BASE64
    return QString::fromUtf8(QByteArray::fromBase64(QByteArrayLiteral(QUORVEX_UPDATE_BASE_BASE64)));
#else
    return QString();
#endif
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString replyProblem(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        return u"the server did not answer in time"_s;
    }
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        return reply->errorString();
    }
    if (status < 200 || status > 299) {
        return u"the server answered %1 %2"_s.arg(status).arg(
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    }
    return reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
}

// Receives the rule list of a document that parsed cleanly.
struct ParseCheck : RuleDocumentReceiver {
    bool delivered = false;
    void rulesLoaded(QList<ThreatEntry> /*entries*/) override { delivered = true; }
};

// Runs `program` to its end (or until `cancel`); its exit code, -1 when it did not end normally.
int runToEnd(QProcess& process, const QString& program, const QStringList& arguments, const CancellationToken& cancel)
{
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return -1;
    }
    while (!process.waitForFinished(200)) {
        if (cancel.isCancelled() || process.state() == QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
            return -1;
        }
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The archive's members, by the names unzip lists (one per line), each checked against its line
// in the long listing: a known database name, a plain file, named once; the sizes the headers
// claim within the limit. Nothing (and why) when it is no zip archive or holds anything else.
std::optional<QStringList> membersOf(const QString& archive, qint64 limit, const CancellationToken& cancel,
                                     QString* problem)
{
    const auto fail = [problem](const QString& why) -> std::optional<QStringList> {
        *problem = why;
        return std::nullopt;
    };
    QProcess names;
    const int listed = runToEnd(names, u"unzip"_s, {u"-Z1"_s, archive}, cancel);
    if (listed < 0 && names.error() == QProcess::FailedToStart) {
        return fail(u"unzip could not be run: "_s + names.errorString());
    }
    if (listed != 0) {
        return fail(u"the archive is not a zip archive"_s);
    }
    QProcess details;
    if (runToEnd(details, u"unzip"_s, {u"-Z"_s, u"-s"_s, archive}, cancel) != 0) {
        return fail(u"the archive is not a zip archive"_s);
    }
    const QStringList lines = QString::fromUtf8(details.readAllStandardOutput()).split(u'\n');
    // "-rw-r--r--  3.0 unx     1234 bx defN 24-Jan-01 12:00 NAME": the kind first, the size
    // the headers claim fourth.
    static const QRegularExpression entry(u"^(\\S)\\S*\\s+\\S+\\s+\\S+\\s+(\\d+)\\s"_s);
    QStringList members;
    qint64 claimed = 0;
    for (const QString& name : QString::fromUtf8(names.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        if (!knownNames.contains(name)) {
            return fail(u"the archive holds %1, which is no database"_s.arg(name));
        }
        if (members.contains(name)) {
            return fail(u"the archive holds %1 twice"_s.arg(name));
        }
        const auto line = std::find_if(lines.cbegin(), lines.cend(),
                                       [&](const QString& text) { return text.endsWith(u' ' + name); });
        const QRegularExpressionMatch match = line == lines.cend() ? QRegularExpressionMatch() : entry.match(*line);
        if (!match.hasMatch() || match.captured(1) != u"-"_s) {
            return fail(u"the archive's %1 is not a plain file"_s.arg(name));
        }
        members.append(name);
        claimed += match.captured(2).toLongLong();
    }
    if (members.isEmpty()) {
        return fail(u"the archive holds no database"_s);
    }
    // An honest archive too large is refused before anything is written; a forged one is caught
    // while it is written.
    if (claimed > limit) {
        return fail(u"the archive unpacks to more than "_s + sizeText(limit));
    }
    return members;
}

// Unpacks the database files of `archive` into the fresh folder `folder`, each streamed from unzip
// and written here, so that what is written is bounded whatever the archive's headers claim: a
// file over the largest database, or a set over 1 GB, stops unzip and refuses the archive.
// Nothing but the known names is ever written, and only as new regular files. "" when done.
QString unpack(const QString& archive, const QString& folder, qint64 limit, const CancellationToken& cancel)
{
    if (const Result cleared = DatabaseStore::removeFromWorkFolder({u"update"_s}); !cleared) {
        return cleared.reason();
    }
    QString problem;
    const FileDescriptor into = DatabaseStore::openOwnFolder(folder, &problem);
    if (!into.isOpen()) {
        return problem;
    }
    const std::optional<QStringList> members = membersOf(archive, limit, cancel, &problem);
    // No database is read whole beyond this: a larger file could never pass its check.
    const qint64 fileLimit = std::min(limit, FileContent::defaultReadLimit);
    if (!members) {
        return problem;
    }
    qint64 total = 0;
    for (const QString& name : *members) {
        const QByteArray native = QFile::encodeName(name);
        const FileDescriptor out(
            ::openat(into.get(), native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.isOpen()) {
            return u"%1 could not be written: %2"_s.arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        }
        QProcess unzip;
        unzip.setStandardInputFile(QProcess::nullDevice());
        unzip.start(u"unzip"_s, {u"-p"_s, u"-q"_s, archive, name});
        if (!unzip.waitForStarted(10000)) {
            return u"unzip could not be run: "_s + unzip.errorString();
        }
        qint64 written = 0;
        QByteArray errors;
        const auto stop = [&unzip](const QString& why) {
            unzip.kill();
            unzip.waitForFinished(2000);
            return why;
        };
        for (;;) {
            if (cancel.isCancelled()) {
                return stop(u"the update was cancelled"_s);
            }
            errors = QByteArray(errors + unzip.readAllStandardError()).right(4096);
            const bool running = unzip.state() != QProcess::NotRunning;
            if (unzip.bytesAvailable() == 0 && running) {
                unzip.waitForReadyRead(200);
                continue;
            }
            const QByteArray chunk = unzip.read(qint64(1) << 20);
            if (chunk.isEmpty() && !running) {
                break;
            }
            written += chunk.size();
            total += chunk.size();
            if (total > limit) {
                return stop(u"the archive unpacks to more than "_s + sizeText(limit));
            }
            if (written > fileLimit) {
                return stop(u"the archive's %1 unpacks to more than %2"_s.arg(name, sizeText(fileLimit)));
            }
            for (qsizetype done = 0; done < chunk.size();) {
                const ssize_t n = ::write(out.get(), chunk.constData() + done, size_t(chunk.size() - done));
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    return stop(u"%1 could not be written: %2"_s.arg(name, QString::fromLocal8Bit(std::strerror(errno))));
                }
                done += n;
            }
        }
        if (unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
            return u"the archive could not be unpacked (unzip: %1)"_s.arg(QString::fromUtf8(errors).trimmed());
        }
    }
    return QString();
}

// What is wrong with the unpacked set in `folder` ("" when nothing).
QString checkUnpacked(const QString& folder, const DatabaseUpdater::Passwords& passwords, const CancellationToken& cancel)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!knownNames.contains(entry.fileName())) {
            return u"the archive holds %1, which is no database"_s.arg(entry.fileName());
        }
        if (entry.isSymLink() || !entry.isFile()) {
            return u"the archive's %1 is not a plain file"_s.arg(entry.fileName());
        }
    }
    for (const QFileInfo& entry : entries) {
        if (cancel.isCancelled()) {
            return u"the update was cancelled"_s;
        }
        QString problem;
        const std::optional<QByteArray> data = FileContent::readAll(entry.filePath(), &problem);
        if (!data) {
            return u"%1 could not be read: %2"_s.arg(entry.fileName(), problem);
        }
        const QString name = entry.fileName();
        if (name == u"hash.check"_s) {
            if (data->size() > versionLimit || !strictUtf8(*data)) {
                return u"the archive's hash.check is not a version"_s;
            }
        } else if (name.endsWith(u".cvd"_s) || name.endsWith(u".cud"_s)) {
            if (!data->startsWith("ClamAV-VDB:")) {
                return u"the archive's %1 is not an engine database"_s.arg(name);
            }
        } else {
            std::optional<RNCryptorError> error;
            const QString password = name == u"malware.db"_s ? passwords.rules : passwords.lists;
            const std::optional<QByteArray> plain = ContainerReader::decrypt(*data, password, &error);
            if (!plain) {
                return u"the archive's %1 does not decrypt"_s.arg(name);
            }
            if (name == u"malware.db"_s) {
                ParseCheck check;
                RuleDocumentParser loader;
                loader.delegate = &check;
                loader.load(*plain);
                if (!check.delivered) {
                    return u"the archive's malware.db is not a rule document: %1"_s.arg(loader.errorString());
                }
            }
        }
    }
    return QString();
}

} // namespace

DatabaseUpdater::DatabaseUpdater(Passwords passwords, QObject* parent)
    : QObject(parent)
    , passwords(std::move(passwords))
    , network(std::make_unique<QNetworkAccessManager>())
{}

DatabaseUpdater::~DatabaseUpdater()
{
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    unpackToken.cancel();
    unpackThread.cancel();
    unpackThread.wait();
    if (running) {
        archive.reset();
        clearOwnFiles();
    }
}

QUrl DatabaseUpdater::serverBase()
{
    const QString chosen = qEnvironmentVariable("QUORVEX_UPDATE_URL");
    QString base = chosen.isEmpty() ? base64Base() : chosen;
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return QUrl(base);
}

std::optional<QString> DatabaseUpdater::localVersion()
{
    const std::optional<QByteArray> data = FileContent::readAll(DatabaseStore::hashFile());
    if (!data) {
        return std::nullopt;
    }
    const std::optional<QString> text = strictUtf8(*data);
    if (!text) {
        return std::nullopt;
    }
    return QString(*text).remove(u'\n');
}

QString DatabaseUpdater::archivePath()
{
    return DatabaseStore::workFolder() + u"/temp.zip"_s;
}

QString DatabaseUpdater::unpackFolder()
{
    return DatabaseStore::workFolder() + u"/update"_s;
}

void DatabaseUpdater::setTimeouts(int versionMs, int stalledDownloadMs)
{
    versionTimeout = versionMs;
    downloadTimeout = stalledDownloadMs;
}

bool DatabaseUpdater::start()
{
    if (running) {
        return false;
    }
    running = true;
    const quint64 current = ++generation;
    emit contacting();
    // The work folder is the store's own: a link planted in its place is never followed.
    QString unusable;
    if (!DatabaseStore::openOwnFolder(DatabaseStore::workFolder(), &unusable).isOpen()) {
        end();
        emit serverUnavailable(u"the work folder cannot be used: "_s + unusable);
        return true;
    }
    // One update at a time in the work folder, whichever process runs it.
    lock = std::make_unique<QLockFile>(DatabaseStore::workFolder() + u"/update.lock"_s);
    if (!lock->tryLock(0)) {
        const bool held = lock->error() == QLockFile::LockFailedError;
        lock.reset();
        end();
        if (held) {
            emit anotherUpdateRunning();
        } else {
            emit serverUnavailable(u"the work folder %1 cannot be used"_s.arg(DatabaseStore::workFolder()));
        }
        return true;
    }
    clearOwnFiles();
    const QUrl base = serverBase();
    // A name under ".invalid" never resolves: an unconfigured build does not ask the network.
    if (!base.isValid() || base.host().isEmpty() || base.host().endsWith(u".invalid"_s)) {
        end();
        emit serverUnavailable(u"no update server is configured"_s);
        return true;
    }
    if (!probeFirst) {
        fetchVersion();
        return true;
    }
    // The reachability probe asks about the update server's own host, nobody else's.
    QHostInfo::lookupHost(base.host(), this, [this, current](const QHostInfo& host) {
        if (current != generation || !running) {
            return;
        }
        if (host.error() != QHostInfo::NoError) {
            end();
            emit serverUnavailable(u"the update server cannot be reached"_s);
            return;
        }
        fetchVersion();
    });
    return true;
}

void DatabaseUpdater::fetchVersion()
{
    QNetworkRequest request(QUrl(serverBase().toString() + u"/hash.check"_s));
    request.setTransferTimeout(versionTimeout);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    reply = network->get(request);
    QNetworkReply* asked = reply;
    connect(asked, &QNetworkReply::readyRead, this, [asked] {
        // A version is short; a page is not read to its end.
        if (asked->bytesAvailable() > 4 * versionLimit) {
            asked->abort();
        }
    });
    connect(asked, &QNetworkReply::finished, this, [this, asked] { versionArrived(asked); });
}

void DatabaseUpdater::versionArrived(QNetworkReply* answer)
{
    answer->deleteLater();
    if (answer != reply || !running) {
        return;
    }
    reply = nullptr;
    QString problem = replyProblem(answer);
    const QByteArray body = answer->readAll();
    std::optional<QString> version;
    if (problem.isEmpty()) {
        version = strictUtf8(body);
        if (body.size() > versionLimit || !version) {
            problem = u"the server's answer is not a version"_s;
        } else {
            version->remove(u'\n');
            if (version->isEmpty()) {
                problem = u"the server gave no version"_s;
            }
        }
    }
    if (!problem.isEmpty()) {
        end();
        emit serverUnavailable(problem);
        return;
    }
    if (localVersion() == version) {
        end();
        emit upToDate();
        return;
    }
    startDownload();
}

void DatabaseUpdater::startDownload()
{
    QFile::remove(archivePath());
    archive = std::make_unique<QFile>(archivePath());
    // Made anew (O_EXCL): never written through whatever was planted at its name.
    if (!archive->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString problem = u"the archive could not be written: "_s + archive->errorString();
        archive.reset();
        end();
        emit failed(problem);
        return;
    }
    archiveProblem.clear();
    emit downloadStarted();
    QNetworkRequest request(QUrl(serverBase().toString() + u"/temp.zip"_s));
    // Abandoned when nothing arrives for this long, however long the whole download takes.
    request.setTransferTimeout(downloadTimeout);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    reply = network->get(request);
    QNetworkReply* asked = reply;
    connect(asked, &QNetworkReply::readyRead, this, [this, asked] {
        // The body goes straight to the file, never whole into memory; an error page is not kept.
        const int status = asked->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray chunk = asked->readAll();
        if (status < 200 || status > 299 || !archive) {
            return;
        }
        if (archive->size() + chunk.size() > unpackedLimit) {
            // No archive of ours is that large: the disk is not filled for it.
            archiveProblem = u"the archive is larger than "_s + sizeText(unpackedLimit);
            asked->abort();
        } else if (archive->write(chunk) != chunk.size()) {
            archiveProblem = u"the archive could not be written: "_s + archive->errorString();
            asked->abort();
        }
    });
    connect(asked, &QNetworkReply::downloadProgress, this, &DatabaseUpdater::downloadProgress);
    connect(asked, &QNetworkReply::finished, this, [this, asked] { downloadFinished(asked); });
}

void DatabaseUpdater::downloadFinished(QNetworkReply* answer)
{
    answer->deleteLater();
    if (answer != reply || !running) {
        return;
    }
    reply = nullptr;
    QString problem = archiveProblem.isEmpty() ? replyProblem(answer) : archiveProblem;
    if (problem.isEmpty() && archive) {
        const QByteArray rest = answer->readAll();
        if (archive->write(rest) != rest.size() || !archive->flush()) {
            problem = u"the archive could not be written: "_s + archive->errorString();
        }
    }
    archive.reset();
    if (!problem.isEmpty()) {
        clearOwnFiles();
        end();
        emit failed(problem);
        return;
    }
    emit downloadComplete();
    unpackAndCheck();
}

void DatabaseUpdater::unpackAndCheck()
{
    unpackRunning = true;
    unpackToken = CancellationToken();
    emit unpacking();
    const CancellationToken token = unpackToken;
    const quint64 current = generation;
    const Passwords keys = passwords;
    const qint64 limit = unpackedLimit;
    // Unpacking, checking and installing read and write whole databases: never on the window's
    // thread. Its end, however it ends, comes back here.
    unpackThread.start(token, [this, token, current, keys, limit] {
        const QString folder = unpackFolder();
        QString problem = unpack(archivePath(), folder, limit, token);
        if (problem.isEmpty() && !token.isCancelled()) {
            problem = checkUnpacked(folder, keys, token);
        }
        if (problem.isEmpty() && !token.isCancelled()) {
            problem = installUnpacked();
        }
        const bool cancelled = token.isCancelled();
        QMetaObject::invokeMethod(
            this, [this, current, problem, cancelled] { installEnded(current, problem, cancelled); },
            Qt::QueuedConnection);
    });
}

QString DatabaseUpdater::installUnpacked()
{
    // The checked files go where the store takes them from, then the store takes them: the
    // version marker last, so a failure leaves the old marker and the next check tries again.
    const QString work = DatabaseStore::workFolder();
    for (const QString& name : knownNames) {
        const QString unpacked = unpackFolder() + u'/' + name;
        if (QFileInfo::exists(unpacked)) {
            QFile::remove(work + u'/' + name);
            if (!QFile::rename(unpacked, work + u'/' + name)) {
                return u"%1 could not be moved into place"_s.arg(name);
            }
        }
    }
    using Step = Result (*)();
    const QList<std::pair<QString, Step>> steps{
        {u"malware.db"_s, &DatabaseStore::updateRuleDatabase},  {u"the engine databases"_s, &DatabaseStore::updateEngineDatabases},
        {u"certs.db"_s, &DatabaseStore::updateCertificateList}, {u"live.db"_s, &DatabaseStore::updateLiveList},
        {u"bundle.db"_s, &DatabaseStore::updateBundleList},     {u"hash.check"_s, &DatabaseStore::updateVersionMarker}};
    for (const auto& [name, step] : steps) {
        if (const Result done = step(); !done) {
            return u"%1 could not be installed: %2"_s.arg(name, done.reason());
        }
    }
    return QString();
}

void DatabaseUpdater::installEnded(quint64 current, const QString& problem, bool cancelled)
{
    if (current != generation || !running) {
        return;
    }
    unpackThread.finishWork(unpackToken);
    unpackRunning = false;
    clearOwnFiles();
    end();
    if (cancelled) {
        emit canceled();
    } else if (problem.isEmpty()) {
        emit installed();
    } else {
        emit failed(problem);
    }
}

void DatabaseUpdater::cancel()
{
    if (!running) {
        return;
    }
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        reply = nullptr;
    }
    if (unpackRunning) {
        // An unzip at work is ended; its thread reports the end, and its files go then, so the
        // window never waits for it.
        unpackToken.cancel();
        return;
    }
    archive.reset();
    clearOwnFiles();
    end();
    emit canceled();
}

void DatabaseUpdater::end()
{
    running = false;
    unpackRunning = false;
    lock.reset();
}

void DatabaseUpdater::clearOwnFiles() const
{
    // Only what an update puts there: an engine scan's files and the lock stay. Each goes as an
    // entry of the store's own work folder, so a link planted there is removed, never followed.
    (void)DatabaseStore::removeFromWorkFolder(QStringList{u"temp.zip"_s, u"update"_s} + knownNames);
}
