#include "database/DatabaseUpdater.h"

#include "base/FileContent.h"
#include "database/DatabaseStore.h"
#include "database/UpdateArchive.h"

#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using UpdateArchive::knownNames;
using UpdateArchive::sizeText;
using UpdateArchive::strictUtf8;
using UpdateArchive::versionLimit;

QString base64Base()
{
#ifdef QUORVEX_UPDATE_BASE_BASE64
    return QString::fromUtf8(QByteArray::fromBase64(QByteArrayLiteral(QUORVEX_UPDATE_BASE_BASE64)));
#else
    return QString();
#endif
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
} // namespace

DatabaseUpdater::DatabaseUpdater(Passwords passwords, DatabaseStore databaseStore, QString server, QObject* parent)
    : QObject(parent)
    , passwords(std::move(passwords))
    , store(std::move(databaseStore))
    , server(std::move(server))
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

QUrl DatabaseUpdater::serverBase() const
{
    QString base = server.isEmpty() ? base64Base() : server;
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return QUrl(base);
}

std::optional<QString> DatabaseUpdater::localVersion() const
{
    const std::optional<QByteArray> data = FileContent::readAll(store.hashFile());
    if (!data) {
        return std::nullopt;
    }
    const std::optional<QString> text = strictUtf8(*data);
    if (!text) {
        return std::nullopt;
    }
    return QString(*text).remove(u'\n');
}

QString DatabaseUpdater::archivePath() const
{
    return store.workFolder() + u"/temp.zip"_s;
}

QString DatabaseUpdater::unpackFolder() const
{
    return store.workFolder() + u"/update"_s;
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
    if (!store.openOwnFolder(store.workFolder(), &unusable).isOpen()) {
        end();
        emit serverUnavailable(u"the work folder cannot be used: "_s + unusable);
        return true;
    }
    // One update at a time in the work folder, whichever process runs it.
    lock = std::make_unique<QLockFile>(store.workFolder() + u"/update.lock"_s);
    if (!lock->tryLock(0)) {
        const bool held = lock->error() == QLockFile::LockFailedError;
        lock.reset();
        end();
        if (held) {
            emit anotherUpdateRunning();
        } else {
            emit serverUnavailable(u"the work folder %1 cannot be used"_s.arg(store.workFolder()));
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
        QString problem = UpdateArchive::unpack(store, archivePath(), folder, limit, token);
        if (problem.isEmpty() && !token.isCancelled()) {
            problem = UpdateArchive::checkUnpacked(folder, keys, token);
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

QString DatabaseUpdater::installUnpacked() const
{
    // The checked files go where the store takes them from, then the store takes them: the
    // version marker last, so a failure leaves the old marker and the next check tries again.
    const QString work = store.workFolder();
    for (const QString& name : knownNames) {
        const QString unpacked = unpackFolder() + u'/' + name;
        if (QFileInfo::exists(unpacked)) {
            QFile::remove(work + u'/' + name);
            if (!QFile::rename(unpacked, work + u'/' + name)) {
                return u"%1 could not be moved into place"_s.arg(name);
            }
        }
    }
    using Step = Result (DatabaseStore::*)() const;
    const QList<std::pair<QString, Step>> steps{
        {u"malware.db"_s, &DatabaseStore::updateRuleDatabase},  {u"the engine databases"_s, &DatabaseStore::updateEngineDatabases},
        {u"certs.db"_s, &DatabaseStore::updateCertificateList}, {u"live.db"_s, &DatabaseStore::updateLiveList},
        {u"bundle.db"_s, &DatabaseStore::updateBundleList},     {u"hash.check"_s, &DatabaseStore::updateVersionMarker}};
    for (const auto& [name, step] : steps) {
        if (const Result done = (store.*step)(); !done) {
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
        // An unpacking at work is ended at its next block; its thread reports the end, and its files go then, so the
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
    (void)store.removeFromWorkFolder(QStringList{u"temp.zip"_s, u"update"_s} + knownNames);
}
