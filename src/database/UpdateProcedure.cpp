/*
 * Runs one database update from start to finish. It optionally looks up the server's host, fetches
 * the server's version marker and, when that differs from the local marker, streams the archive
 * into the work folder. It then unzips and checks it on the unpacking thread and installs it
 * through the store. Each stage starts the next one from its finished handler. `running`, `reply`
 * and `generation` are shared state that lets callbacks from a cancelled or replaced run return
 * without effect. A lock file in the work folder keeps runs apart across processes, and each
 * outcome path calls end() before emitting its signal.
 */
#include "database/UpdateProcedure.h"

#include "base/FileContent.h"
#include "database/DataController.h"
#include "database/DatabaseStore.h"
#include "database/ViewWindowController.h"
#include "database/loadDelegate.h"

#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

// A version marker is a line or two, never a page.
constexpr qsizetype versionLimit = 256;
// An archive that unpacks to more than this is refused.
constexpr qint64 unpackedLimit = qint64(1) << 30;

// The files an update may install, by the names build-update gives them.
const QStringList knownNames{u"malware.db"_s, u"daily.cvd"_s, u"daily.cud"_s, u"bytecode.cvd"_s, u"bytecode.cud"_s,
                             u"hash.check"_s, u"certs.db"_s, u"live.db"_s, u"bundle.db"_s};

QString base64Base()
{
#ifdef QUORVEX_UPDATE_BASE_BASE64
    // The base comes from a compile-time macro holding base64 text, decoded and read as UTF-8.
    // Without the macro the base is empty, so serverBase() gives a URL with no host and start()
    // reports that no server is configured.
    return QString::fromUtf8(QByteArray::fromBase64(QByteArrayLiteral(QUORVEX_UPDATE_BASE_BASE64)));
#else
    return QString();
#endif
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // A stateless decoder treats the buffer as the complete input, so a multibyte sequence cut off
    // at the end counts as an error and yields nullopt.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString replyProblem(QNetworkReply* reply)
{
    // The status is 0 when no HTTP response arrived at all, and then the network error text is the
    // reason.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An expired transfer timeout ends the reply with OperationCanceledError, so the user is told
    // the server did not answer in time.
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        return u"the server did not answer in time"_s;
    }
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        return reply->errorString();
    }
    // For example, a 404 gives "the server answered 404 Not Found". A 2xx status that still
    // carries a network error falls through to that error's text.
    if (status < 200 || status > 299) {
        return u"the server answered %1 %2"_s.arg(status).arg(
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    }
    return reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
}

// Receives the rule list of a document that parsed cleanly.
struct ParseCheck : loadDelegate {
    bool delivered = false;
    // The loader calls this when it hands over its list. checkUnpacked reads a false `delivered`
    // as a rejected document.
    void terminatGasitMalware(QList<Virusi> /*lista*/) override { delivered = true; }
};

// Runs `program` to its end (or until `cancel`); its exit code, -1 when it did not end normally.
int runToEnd(QProcess& process, const QString& program, const QStringList& arguments, const CancellationToken& cancel)
{
    // Standard input is the null device, so any prompt from unzip reads end of input instead of
    // waiting forever.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return -1;
    }
    // Polling in 200 ms steps means a cancel is seen within about that time. The process is then
    // killed and given up to 2 s to end.
    while (!process.waitForFinished(200)) {
        if (cancel.isCancelled() || process.state() == QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
            return -1;
        }
    }
    // A crash gives -1, the same as a failed start, so callers tell the two apart through
    // process.error().
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// What is wrong with the unpacked set in `folder` ("" when nothing).
QString checkUnpacked(const QString& folder, const UpdateProcedure::Passwords& passwords, const CancellationToken& cancel)
{
    // Hidden and system entries are listed too, so nothing in the folder escapes the name check.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The first pass checks every name and file kind before any content is read. A stray entry
    // refuses the whole set without decrypting anything.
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
        // hash.check must be short valid UTF-8, engine files need their magic prefix, and every
        // other file must decrypt: malware.db with the rules password, the rest with the lists
        // password.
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
            const std::optional<QByteArray> plain = ViewWindowController::showWindow(*data, password, &error);
            if (!plain) {
                return u"the archive's %1 does not decrypt"_s.arg(name);
            }
            if (name == u"malware.db"_s) {
                ParseCheck check;
                DataController loader;
                loader.delegate = &check;
                // The decrypted rules go through the full loader, and the loader's own reason is
                // passed on when no list is delivered.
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

UpdateProcedure::UpdateProcedure(Passwords passwords, QObject* parent)
    : QObject(parent)
    , passwords(std::move(passwords))
    , network(std::make_unique<QNetworkAccessManager>())
{}

UpdateProcedure::~UpdateProcedure()
{
    // The reply is disconnected before abort(), so its finished signal cannot call back into an
    // object being destroyed.
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    // The token is cancelled first so runToEnd kills a running unzip, and wait() then returns once
    // the worker has ended.
    unpackToken.cancel();
    unpackTh.cancel();
    unpackTh.wait();
    // Only a run in progress can have left files behind. An idle object leaves the work folder
    // untouched.
    if (running) {
        archive.reset();
        clearOwnFiles();
    }
}

QUrl UpdateProcedure::serverBase()
{
    // The environment variable overrides the built-in base. Trailing slashes are cut so that
    // ".../updates//" plus "/hash.check" gives a single slash.
    const QString chosen = qEnvironmentVariable("QUORVEX_UPDATE_URL");
    QString base = chosen.isEmpty() ? base64Base() : chosen;
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return QUrl(base);
}

std::optional<QString> UpdateProcedure::localVersion()
{
    const std::optional<QByteArray> data = FileContent::readAll(DatabaseStore::hashFile());
    if (!data) {
        return std::nullopt;
    }
    const std::optional<QString> text = strictUtf8(*data);
    if (!text) {
        return std::nullopt;
    }
    // Newlines are removed so a marker file holding "abc\n" compares equal to the server's "abc"
    // after the same removal.
    return QString(*text).remove(u'\n');
}

QString UpdateProcedure::archivePath()
{
    return DatabaseStore::workFolder() + u"/temp.zip"_s;
}

QString UpdateProcedure::unpackFolder()
{
    return DatabaseStore::workFolder() + u"/update"_s;
}

void UpdateProcedure::setTimeouts(int versionMs, int stalledDownloadMs)
{
    versionTimeout = versionMs;
    downloadTimeout = stalledDownloadMs;
}

bool UpdateProcedure::start()
{
    if (running) {
        return false;
    }
    running = true;
    // Each start bumps the generation. Callbacks capture the value and ignore themselves once a
    // later start has changed it.
    const quint64 current = ++generation;
    emit contacting();
    QDir().mkpath(DatabaseStore::workFolder());
    // One update at a time in the work folder, whichever process runs it.
    lock = std::make_unique<QLockFile>(DatabaseStore::workFolder() + u"/update.lock"_s);
    // tryLock(0) does not wait. LockFailedError means another holder has the lock, while any other
    // error means the folder itself is unusable. true is returned because the run did begin and
    // ended with a signal; false is returned only when a run is already active.
    if (!lock->tryLock(0)) {
        const bool held = lock->error() == QLockFile::LockFailedError;
        lock.reset();
        end();
        emit serverUnavailable(held ? u"another update is running"_s
                                    : u"the work folder %1 cannot be used"_s.arg(DatabaseStore::workFolder()));
        return true;
    }
    // Leftovers of an interrupted earlier run are removed only after the lock is held, so they can
    // never be another process's update in progress.
    clearOwnFiles();
    const QUrl base = serverBase();
    // A name under ".invalid" never resolves: an unconfigured build does not ask the network.
    if (!base.isValid() || base.host().isEmpty() || base.host().endsWith(u".invalid"_s)) {
        end();
        emit serverUnavailable(u"no update server is configured"_s);
        return true;
    }
    // Without a probe, the version request goes out at once.
    if (!probeFirst) {
        fetchVersion();
        return true;
    }
    // The reachability probe asks about the update server's own host, nobody else's.
    QHostInfo::lookupHost(base.host(), this, [this, current](const QHostInfo& host) {
        // A lookup that finishes after a cancel, or after a newer start, is dropped.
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

void UpdateProcedure::fetchVersion()
{
    QNetworkRequest request(QUrl(serverBase().toString() + u"/hash.check"_s));
    request.setTransferTimeout(versionTimeout);
    // Redirects are followed unless they lead from https to http.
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

void UpdateProcedure::versionArrived(QNetworkReply* answer)
{
    answer->deleteLater();
    // The reply is scheduled for deletion before this check, so an ignored stale reply is freed as
    // well.
    if (answer != reply || !running) {
        return;
    }
    reply = nullptr;
    QString problem = replyProblem(answer);
    const QByteArray body = answer->readAll();
    std::optional<QString> version;
    if (problem.isEmpty()) {
        version = strictUtf8(body);
        // Example: a 300-byte body passes the 1024-byte abort but fails this 256-byte limit. A
        // body of only newlines is treated as no version.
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
    // A missing or undecodable local marker is nullopt and never equals a server version, so it
    // always leads to a download.
    if (localVersion() == version) {
        end();
        emit upToDate();
        return;
    }
    startDownload();
}

void UpdateProcedure::startDownload()
{
    // A stale archive is dropped before the new one is created with the same name.
    QFile::remove(archivePath());
    archive = std::make_unique<QFile>(archivePath());
    if (!archive->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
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
        // Example: with the file 10 bytes under 1 GB, a 20-byte chunk is refused and the reply is
        // aborted, so the disk never holds more than 1 GB.
        if (archive->size() + chunk.size() > unpackedLimit) {
            // No archive of ours is that large: the disk is not filled for it.
            archiveProblem = u"the archive is larger than 1 GB"_s;
            asked->abort();
        } else if (archive->write(chunk) != chunk.size()) {
            archiveProblem = u"the archive could not be written: "_s + archive->errorString();
            asked->abort();
        }
    });
    connect(asked, &QNetworkReply::downloadProgress, this, &UpdateProcedure::downloadProgress);
    connect(asked, &QNetworkReply::finished, this, [this, asked] { downloadFinished(asked); });
}

void UpdateProcedure::downloadFinished(QNetworkReply* answer)
{
    answer->deleteLater();
    if (answer != reply || !running) {
        return;
    }
    reply = nullptr;
    // archiveProblem takes priority because the abort it caused would otherwise be reported as a
    // timeout.
    QString problem = archiveProblem.isEmpty() ? replyProblem(answer) : archiveProblem;
    // Bytes still buffered after the last readyRead are written and flushed before the file is
    // closed.
    if (problem.isEmpty() && archive) {
        const QByteArray rest = answer->readAll();
        if (archive->write(rest) != rest.size() || !archive->flush()) {
            problem = u"the archive could not be written: "_s + archive->errorString();
        }
    }
    // The file is closed here so that unzip reads a complete archive.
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

void UpdateProcedure::unpackAndCheck()
{
    emit unpacking();
    // Each unpack gets a fresh token, so one cancelled by an earlier run does not stop this run.
    unpackToken = CancellationToken();
    const CancellationToken token = unpackToken;
    const quint64 current = generation;
    // The passwords are copied for the worker, so it never reads this object's members from the
    // other thread.
    const Passwords keys = passwords;
    unpackTh.start(token, [this, token, current, keys] {
        QString problem;
        const QString folder = unpackFolder();
        // The folder is recreated empty so that checkUnpacked sees only this archive's files.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // The unpacked size first: an archive that would fill the disk is not unpacked.
        QProcess listing;
        // `unzip -Z -t` prints the archive's totals. In a line like "3 files, 52428800 bytes
        // uncompressed", the regex takes 52428800, which is under 1073741824.
        const int listed = runToEnd(listing, u"unzip"_s, {u"-Z"_s, u"-t"_s, archivePath()}, token);
        // Only a start failure is reported as unzip missing; any other nonzero result means the
        // file is not a zip.
        if (listed < 0 && listing.error() == QProcess::FailedToStart) {
            problem = u"unzip could not be run: "_s + listing.errorString();
        } else if (listed != 0) {
            problem = u"the archive is not a zip archive"_s;
        } else {
            const QRegularExpressionMatch size = QRegularExpression(u"(\\d+) bytes uncompressed"_s)
                                                     .match(QString::fromUtf8(listing.readAllStandardOutput()));
            bool parsed = false;
            // When there is no match or the number does not parse, the archive is treated as too
            // large.
            const qint64 unpacked = size.hasMatch() ? size.captured(1).toLongLong(&parsed) : 0;
            if (!parsed || unpacked > unpackedLimit) {
                problem = u"the archive unpacks to more than 1 GB"_s;
            }
        }
        if (problem.isEmpty()) {
            QProcess unzip;
            // -o overwrites without asking and -q keeps the output quiet. unzip's error output is
            // carried into the failure message.
            const int status = runToEnd(unzip, u"unzip"_s, {u"-o"_s, u"-q"_s, archivePath(), u"-d"_s, folder}, token);
            if (status != 0) {
                problem = u"the archive could not be unpacked (unzip: %1)"_s.arg(
                    QString::fromUtf8(unzip.readAllStandardError()).trimmed());
            }
        }
        if (problem.isEmpty() && !token.isCancelled()) {
            problem = checkUnpacked(folder, keys, token);
        }
        // A cancelled run posts nothing, because cancel() or the destructor has already cleaned
        // up. Otherwise install runs queued on this object's thread.
        if (!token.isCancelled()) {
            QMetaObject::invokeMethod(
                this, [this, current, problem] { install(current, problem); }, Qt::QueuedConnection);
        }
    });
}

void UpdateProcedure::install(quint64 current, const QString& problem)
{
    // A result from a cancelled or replaced run is ignored.
    if (current != generation || !running) {
        return;
    }
    unpackTh.finishWork(unpackToken);
    QString failure = problem;
    if (failure.isEmpty()) {
        // The checked files go where the store takes them from, then the store takes them: the
        // version marker last, so a failure leaves the old marker and the next check tries again.
        const QString work = DatabaseStore::workFolder();
        for (const QString& name : knownNames) {
            const QString unpacked = unpackFolder() + u'/' + name;
            if (QFileInfo::exists(unpacked)) {
                // The old copy is removed first so the rename can take its place. Names the
                // archive did not hold are skipped.
                QFile::remove(work + u'/' + name);
                if (!QFile::rename(unpacked, work + u'/' + name)) {
                    failure = u"%1 could not be moved into place"_s.arg(name);
                    break;
                }
            }
        }
        using Step = Result (*)();
        const QList<std::pair<QString, Step>> steps{
            {u"malware.db"_s, &DatabaseStore::bazaDateDB},     {u"the engine databases"_s, &DatabaseStore::bazaDateCVD},
            {u"certs.db"_s, &DatabaseStore::certificateleDB}, {u"live.db"_s, &DatabaseStore::liveDB},
            {u"bundle.db"_s, &DatabaseStore::bundleDB},       {u"hash.check"_s, &DatabaseStore::versiuneaMea}};
        // The steps stop at the first failure, and the version marker is last, so the old marker
        // survives any earlier failure.
        for (const auto& [name, step] : steps) {
            if (!failure.isEmpty()) {
                break;
            }
            if (const Result done = step(); !done) {
                failure = u"%1 could not be installed: %2"_s.arg(name, done.reason());
            }
        }
    }
    // Temporary files are cleared on success and on failure alike.
    clearOwnFiles();
    end();
    if (failure.isEmpty()) {
        emit installed();
    } else {
        emit failed(failure);
    }
}

void UpdateProcedure::cancel()
{
    if (!running) {
        return;
    }
    // The reply is disconnected so its finished handler never runs. deleteLater is used because
    // this call may come from inside one of its signals.
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        reply = nullptr;
    }
    // An unzip at work is ended and waited for before its files go.
    unpackToken.cancel();
    // This blocks until the worker has ended: up to one 200 ms poll plus the 2 s kill wait in
    // runToEnd.
    unpackTh.wait();
    archive.reset();
    clearOwnFiles();
    end();
    emit canceled();
}

void UpdateProcedure::end()
{
    running = false;
    // Releasing the lock lets the next update, from this process or another, start.
    lock.reset();
}

void UpdateProcedure::clearOwnFiles() const
{
    // Only what an update puts there: an engine scan's files and the lock stay.
    const QString work = DatabaseStore::workFolder();
    // Only the archive, the unpack folder and the known names are removed. The lock and any other
    // files in the work folder stay.
    QFile::remove(archivePath());
    QDir(unpackFolder()).removeRecursively();
    for (const QString& name : knownNames) {
        QFile::remove(work + u'/' + name);
    }
}
