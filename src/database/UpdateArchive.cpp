#include "database/UpdateArchive.h"

#include "base/FileContent.h"
#include "base/FileDescriptor.h"
#include "database/ContainerReader.h"
#include "database/DatabaseStore.h"
#include "database/RuleDocumentParser.h"
#include "database/RuleDocumentReceiver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace UpdateArchive {

const QStringList knownNames{u"malware.db"_s, u"daily.cvd"_s, u"daily.cud"_s, u"bytecode.cvd"_s, u"bytecode.cud"_s,
                             u"hash.check"_s, u"certs.db"_s, u"live.db"_s, u"bundle.db"_s};

QString sizeText(qint64 bytes)
{
    return bytes % (qint64(1) << 30) == 0 ? u"%1 GB"_s.arg(bytes >> 30) : u"%1 MB"_s.arg(bytes >> 20);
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

namespace {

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

} // namespace

// Unpacks the database files of `archive` into the fresh folder `folder`, each streamed from unzip
// and written here, so that what is written is bounded whatever the archive's headers claim: a
// file over the largest database, or a set over 1 GB, stops unzip and refuses the archive.
// Nothing but the known names is ever written, and only as new regular files. "" when done.
QString unpack(const DatabaseStore& store, const QString& archive, const QString& folder, qint64 limit, const CancellationToken& cancel)
{
    if (const Result cleared = store.removeFromWorkFolder({u"update"_s}); !cleared) {
        return cleared.reason();
    }
    QString problem;
    const FileDescriptor into = store.openOwnFolder(folder, &problem);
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

} // namespace UpdateArchive
