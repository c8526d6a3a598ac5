#include "scan/EngineServiceScan.h"

#include "base/FileDescriptor.h"
#include "base/PathText.h"
#include "platform/LocalSocket.h"
#include "platform/ScannedTree.h"
#include "scan/EngineProcess.h"
#include "scan/VerdictCache.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace Qt::StringLiterals;

namespace {

// Requests a connection keeps waiting for at once (below the engine's own queue limit).
constexpr int window = 32;
// An engine that says nothing for this long is taken as gone.
constexpr int silenceLimitMs = 180000;

// One session with the engine: requests numbered from 1, answers matched by their number.
class Connection {
public:
    explicit Connection(VerdictCache* verdicts)
        : verdicts(verdicts)
    {}
    bool open(const QString& socketPath)
    {
        socket = LocalSocket::connectTo(socketPath);
        return socket.isOpen() &&
               sendAll("zIDSESSION\0", 11);
    }
    // Hands the open file `fd` over: the command, then the descriptor on a one-byte message of
    // its own. `identity`, when given, is kept as clean if the engine finds it so.
    bool scan(int fd, const QString& path, const std::optional<FileIdentity>& identity)
    {
        if (!sendAll("zFILDES\0", 8)) {
            return false;
        }
        const char byte = 0;
        if (!LocalSocket::sendWithDescriptor(socket.get(), fd, &byte, 1)) {
            return false;
        }
        waiting.insert(nextRequest++, {path, identity});
        return true;
    }
    bool end() { return sendAll("zEND\0", 5); }
    // Reads what arrived; false when the engine closed the connection or failed.
    bool read(QList<EngineOutput::Line>& lines)
    {
        char buffer[16384];
        const ssize_t got = ::recv(socket.get(), buffer, sizeof(buffer), 0);
        if (got <= 0) {
            return false;
        }
        received.append(buffer, got);
        qsizetype start = 0;
        for (qsizetype end = received.indexOf('\0'); end >= 0; end = received.indexOf('\0', start)) {
            answer(received.mid(start, end - start), lines);
            start = end + 1;
        }
        received.remove(0, start);
        return true;
    }
    int descriptor() const { return socket.get(); }
    qsizetype outstanding() const { return waiting.size(); }

private:
    bool sendAll(const char* bytes, size_t size) const
    {
        return LocalSocket::sendAll(socket.get(), bytes, size);
    }
    // "N: fd[X]: OK", "N: fd[X]: NAME FOUND" or "N: fd[X]: MESSAGE ERROR": the number says which
    // file; nothing of a name is read back.
    void answer(const QByteArray& text, QList<EngineOutput::Line>& lines)
    {
        const qsizetype colon = text.indexOf(": ");
        bool number = false;
        const quint64 request = text.left(colon).toULongLong(&number);
        if (!number || !waiting.contains(request)) {
            return;
        }
        const auto [path, identity] = waiting.take(request);
        QByteArray said = text.mid(colon + 2);
        if (said.startsWith("fd[")) {
            said = said.mid(said.indexOf(": ") + 2);
        }
        EngineOutput::Line line;
        line.path = path;
        if (said == "OK") {
            line.kind = EngineOutput::Kind::Clean;
            if (identity && verdicts) {
                verdicts->recordClean(*identity);
            }
        } else if (said.endsWith(" FOUND")) {
            const QString threat = QString::fromUtf8(said.chopped(5));
            line.kind = EngineOutput::limitKind(threat);
            line.record = line.kind == EngineOutput::Kind::Detection ? path + u": "_s + threat : threat.trimmed();
        } else {
            line.kind = EngineOutput::Kind::Unreadable;
            line.record = path + u": "_s + QString::fromUtf8(said);
        }
        if (line.kind != EngineOutput::Kind::Clean && identity && verdicts) {
            verdicts->forget(*identity);
        }
        lines.append(line);
    }

    struct Request {
        QString path;
        std::optional<FileIdentity> identity;
    };
    VerdictCache* verdicts;
    FileDescriptor socket;
    QByteArray received;
    QHash<quint64, Request> waiting;
    quint64 nextRequest = 1;
};

} // namespace

EngineServiceScan::EngineServiceScan(QString socketPath, QString treeRoot, QString target, qint64 sizeLimit,
                                     VerdictCache* verdicts)
    : socketPath(std::move(socketPath))
    , treeRoot(std::move(treeRoot))
    , target(std::move(target))
    , sizeLimit(sizeLimit)
    , verdicts(verdicts)
{}

bool EngineServiceScan::isExcluded(const QString& name)
{
    static const QRegularExpression excluded(EngineProcess::excludedPattern());
    return excluded.match(name).hasMatch();
}

QStringList EngineServiceScan::filesToScan(const CancellationToken& cancel, QStringList* unreadable,
                                           QStringList* tooDeep) const
{
    const ScannedTree tree(treeRoot);
    if (!tree.status(target).isDirectory) {
        return {target};
    }
    QStringList files;
    for (const QString& file : tree.filesBelow(target, &cancel, unreadable)) {
        if (isExcluded(file)) {
            continue;
        }
        // As the engine's own walk: files in the first folders below the target, the rest named.
        const qsizetype depth = file.mid(target == u"/"_s ? 0 : target.size()).count(u'/') - 1;
        if (depth < EngineOutput::folderDepth) {
            files.append(file);
        } else if (tooDeep) {
            tooDeep->append(file);
        }
    }
    return files;
}

namespace {

// Opens `path` of `tree` and hands it to `connection`, or says in `lines` why it is not scanned;
// false when the connection is closed.
bool handOver(const ScannedTree& tree, Connection& connection, const QString& path, qint64 sizeLimit,
              const VerdictCache* verdicts, QList<EngineOutput::Line>& lines)
{
    // Never through a link at the file itself, never blocked by a pipe.
    int error = 0;
    const FileDescriptor file = tree.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, &error);
    struct stat status {};
    if (!file.isOpen() && error != ELOOP) {
        lines.append({EngineOutput::Kind::Unreadable, path,
                      path + u": "_s + QString::fromLocal8Bit(std::strerror(error)) + u" ERROR"_s});
    } else if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        lines.append({EngineOutput::Kind::Skipped, path, QString()});
    } else if (status.st_size > sizeLimit) {
        // Larger than the scan reads: never handed over, and named.
        lines.append({EngineOutput::Kind::TooLarge, path, u"Size limit"_s});
    } else {
        // Taken before the engine reads it: a change after this is a change of identity.
        const std::optional<FileIdentity> identity = FileIdentity::of(file.get());
        const VerdictCache::Answer kept =
            verdicts && identity ? verdicts->lookup(file.get(), *identity) : VerdictCache::Answer::Untrusted;
        if (kept == VerdictCache::Answer::Clean) {
            lines.append({EngineOutput::Kind::Clean, path, QString()});
            return true;
        }
        return connection.scan(file.get(), path, kept == VerdictCache::Answer::Unknown ? identity : std::nullopt);
    }
    return true;
}

} // namespace

QString EngineServiceScan::run(const CancellationToken& cancel, const Sink& sink)
{
    QStringList unreadable;
    QStringList tooDeep;
    const QStringList files = filesToScan(cancel, &unreadable, &tooDeep);
    QList<EngineOutput::Line> lines;
    for (const QString& folder : std::as_const(unreadable)) {
        lines.append({EngineOutput::Kind::Unreadable, folder, folder + u": Can't open directory ERROR"_s});
    }
    for (const QString& file : std::as_const(tooDeep)) {
        lines.append({EngineOutput::Kind::TooDeep, file, u"Folder depth"_s});
    }
    Connection connections[2] = {Connection(verdicts), Connection(verdicts)};
    bool open[2] = {true, true};
    for (Connection& connection : connections) {
        if (!connection.open(socketPath)) {
            return u"the engine service does not answer at %1"_s.arg(socketPath);
        }
    }
    const ScannedTree tree(treeRoot);
    qsizetype next = 0;
    bool ended = false;
    QDeadlineTimer silence(silenceLimitMs);
    while (true) {
        if (cancel.isCancelled()) {
            return u"stopped"_s;
        }
        for (Connection& connection : connections) {
            while (next < files.size() && connection.outstanding() < window) {
                if (!handOver(tree, connection, files.at(next++), sizeLimit, verdicts, lines)) {
                    return u"the engine service closed the connection"_s;
                }
            }
        }
        if (next == files.size() && !ended) {
            for (Connection& connection : connections) {
                if (!connection.end()) {
                    return u"the engine service closed the connection"_s;
                }
            }
            ended = true;
        }
        if (!lines.isEmpty()) {
            sink(lines);
            lines.clear();
        }
        if (ended && connections[0].outstanding() == 0 && connections[1].outstanding() == 0) {
            return QString();
        }
        // A connection the engine closed is asked no more.
        pollfd waits[2] = {{open[0] ? connections[0].descriptor() : -1, POLLIN, 0},
                           {open[1] ? connections[1].descriptor() : -1, POLLIN, 0}};
        const int ready = ::poll(waits, 2, 200);
        if (ready < 0 && errno != EINTR) {
            return u"the engine service could not be read"_s;
        }
        if (ready > 0) {
            silence.setRemainingTime(silenceLimitMs);
        } else if (silence.hasExpired()) {
            return u"the engine service said nothing for %1 seconds"_s.arg(silenceLimitMs / 1000);
        }
        for (int i = 0; i < 2; ++i) {
            if ((waits[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0 || connections[i].read(lines)) {
                continue;
            }
            open[i] = false;
            if (connections[i].outstanding() > 0) {
                sink(lines);
                return u"the engine service ended during the scan"_s;
            }
        }
    }
}
