// The workers that run a compiled set: forked once the set is compiled, handed each file by
// descriptor, ended when out of time or stopped.
#include "scan/YaraRules.h"

#include "base/FileDescriptor.h"
#include "platform/LocalSocket.h"
#include "platform/ProcessInfo.h"

#include <QDeadlineTimer>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <yara.h>

using namespace Qt::StringLiterals;

namespace {

// Requests and answers between a set and its workers. A request is the file's size and the time
// budget in seconds, with the file's descriptor beside it; an answer is a line per match
// ("M SOURCE RULE") and a last line with libyara's status ("E STATUS").
struct Request {
    qint64 size;
    qint32 seconds;
    // The externals follow: five strings, each ended by a NUL.
    quint32 externals;
};


int collectLine(YR_SCAN_CONTEXT* /*context*/, int message, void* data, void* user)
{
    if (message == CALLBACK_MSG_RULE_MATCHING) {
        const auto* rule = static_cast<const YR_RULE*>(data);
        const char* space = rule->ns && rule->ns->name ? rule->ns->name : "";
        if (space[0] == 's') {
            std::string& answer = *static_cast<std::string*>(user);
            answer += "M ";
            answer += space + 1;
            answer += ' ';
            answer += rule->identifier;
            answer += '\n';
        }
    }
    return CALLBACK_CONTINUE;
}

// The worker's life, in the forked process: a scan per request until the set closes its end.
// Nothing of the parent's runs here but libyara and the C library, and no descriptor of the
// parent's is open.
[[noreturn]] void serve(YR_RULES* rules, int socket)
{
    while (true) {
        Request request{};
        int fd = -1;
        if (!LocalSocket::receiveWithDescriptor(socket, &request, sizeof(request), &fd) || fd < 0) {
            ::_exit(0);
        }
        std::vector<char> externals(request.externals);
        if (request.externals > (1u << 20) || !LocalSocket::receiveAll(socket, externals.data(), externals.size())) {
            ::_exit(0);
        }
        // This process's own copy of the set: what it defines here is seen by no one else.
        std::size_t at = 0;
        for (const char* name : YaraRules::externalNames) {
            const char* value = at < externals.size() ? externals.data() + at : "";
            yr_rules_define_string_variable(rules, name, value);
            at += std::strlen(value) + 1;
        }
        std::string answer;
        std::vector<char> bytes(std::size_t(std::max<qint64>(request.size, 0)));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += std::size_t(n);
        }
        ::close(fd);
        // The bytes are ours and in memory: no signal handler is needed around the scan.
        const int status = yr_rules_scan_mem(rules, reinterpret_cast<const uint8_t*>(bytes.data()), done,
                                             // Every hit of every string: a condition on where a
                                             // string lies needs more than its first.
                                             SCAN_FLAGS_NO_TRYCATCH, &collectLine, &answer,
                                             std::max(request.seconds, 1));
        answer += "E " + std::to_string(status) + '\n';
        if (!LocalSocket::sendAll(socket, answer.data(), answer.size())) {
            ::_exit(0);
        }
    }
}

// What a worker's status says.
QString problemOf(int status)
{
    switch (status) {
    case ERROR_INSUFFICIENT_MEMORY:
        return u"YARA ran out of memory"_s;
    case ERROR_TOO_MANY_MATCHES:
        return u"a YARA string matched too often"_s;
    case ERROR_EXEC_STACK_OVERFLOW:
        return u"a YARA condition nested too deep"_s;
    default:
        return u"YARA failed (libyara error %1)"_s.arg(status);
    }
}

} // namespace

struct YaraRules::Worker {
    pid_t pid = -1;
    FileDescriptor socket;

    ~Worker()
    {
        // Idle or out of time: it goes now, and is waited for.
        socket.reset();
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

void YaraRules::keepOnlyDescriptor(int kept)
{
    // Ctrl-C is the parent's to answer; a parent gone is an end of input.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = 3; fd < limit; ++fd) {
        if (fd != kept) {
            ::close(fd);
        }
    }
}

// Made and ended here, where a worker is a complete type: the idle ones go with the set.
YaraRules::YaraRules(std::shared_ptr<Library> library, void* rules)
    : library(std::move(library))
    , rules(rules)
{}

YaraRules::~YaraRules()
{
    idle.clear();
    yr_rules_destroy(static_cast<YR_RULES*>(rules));
}

std::unique_ptr<YaraRules::Worker> YaraRules::takeWorker() const
{
    {
        QMutexLocker lock(&mutex);
        if (!idle.empty()) {
            std::unique_ptr<Worker> worker = std::move(idle.back());
            idle.pop_back();
            return worker;
        }
    }
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        return nullptr;
    }
    FileDescriptor ours(ends[0]);
    FileDescriptor theirs(ends[1]);
    ::fcntl(ours.get(), F_SETFD, FD_CLOEXEC);
    ::fcntl(theirs.get(), F_SETFD, FD_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return nullptr;
    }
    if (pid == 0) {
        keepOnlyDescriptor(theirs.get());
        serve(static_cast<YR_RULES*>(rules), theirs.get());
    }
    auto worker = std::make_unique<Worker>();
    worker->pid = pid;
    worker->socket = std::move(ours);
    return worker;
}

void YaraRules::giveBack(std::unique_ptr<Worker> worker) const
{
    QMutexLocker lock(&mutex);
    idle.push_back(std::move(worker));
}

YaraRules::Externals YaraRules::externalsOf(int fd, const QString& path)
{
    Externals externals;
    const QString name = path.section(u'/', -1);
    externals.filename = name.toUtf8();
    externals.filepath = path.toUtf8();
    externals.extension = name.contains(u'.') ? name.section(u'.', -1).toUtf8() : QByteArray();
    unsigned char magic[4] = {};
    if (::pread(fd, magic, sizeof(magic), 0) == ssize_t(sizeof(magic))) {
        const quint32 word = quint32(magic[0]) << 24 | quint32(magic[1]) << 16 | quint32(magic[2]) << 8 | magic[3];
        if (word == 0xfeedface || word == 0xfeedfacf || word == 0xcefaedfe || word == 0xcffaedfe ||
            word == 0xcafebabe || word == 0xbebafeca) {
            externals.filetype = "MACHO";
        } else if (word == 0x7f454c46) {
            externals.filetype = "ELF";
        } else if (magic[0] == 'M' && magic[1] == 'Z') {
            externals.filetype = "EXE";
        }
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        const passwd* user = ::getpwuid(status.st_uid);
        externals.owner = user && user->pw_name ? QByteArray(user->pw_name) : QByteArray::number(status.st_uid);
    }
    return externals;
}

YaraRules::Result YaraRules::scan(int fd, qint64 size, std::chrono::milliseconds budget, const Externals& externals,
                                  const CancellationToken* cancel) const
{
    Result result;
    std::unique_ptr<Worker> worker = takeWorker();
    // libyara keeps time itself only as wall time: it is given the wall bound, and the budget of
    // processor time is kept here.
    const std::chrono::milliseconds wall = budget * 10 + std::chrono::seconds(5);
    QByteArray values;
    for (const QByteArray* value : {&externals.filename, &externals.filepath, &externals.extension,
                                    &externals.filetype, &externals.owner}) {
        values += QByteArray(*value).replace('\0', ' ') + '\0';
    }
    const Request request{size, qint32(std::chrono::ceil<std::chrono::seconds>(wall).count()), quint32(values.size())};
    const QByteArray sent = QByteArray(reinterpret_cast<const char*>(&request), sizeof(request)) + values;
    const std::optional<qint64> startedAt = worker ? ProcessInfo::processorTime(worker->pid) : std::nullopt;
    if (!worker || !LocalSocket::sendWithDescriptor(worker->socket.get(), fd, sent.constData(), std::size_t(sent.size()))) {
        result.failed = true;
        result.problem = u"no YARA worker could be started"_s;
        return result;
    }
    // Where processor time is not counted, the budget is of time.
    const QDeadlineTimer deadline(startedAt ? wall : budget + std::chrono::milliseconds(500));
    const qint64 budgetNs = qint64(budget.count()) * 1000000;
    QByteArray answer;
    while (true) {
        if (cancel && cancel->isCancelled()) {
            result.cancelled = true;
            return result;
        }
        const std::optional<qint64> used = startedAt ? ProcessInfo::processorTime(worker->pid) : std::nullopt;
        if (deadline.hasExpired() || (used && *used - *startedAt > budgetNs)) {
            result.timedOut = true;
            return result;
        }
        pollfd wait{worker->socket.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(std::min<qint64>(100, deadline.remainingTime())));
        if (ready < 0 && errno != EINTR) {
            result.failed = true;
            result.problem = u"the YARA worker could not be read"_s;
            return result;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::recv(worker->socket.get(), buffer, sizeof(buffer), 0);
        if (got <= 0) {
            result.failed = true;
            result.problem = u"the YARA worker ended during the scan"_s;
            return result;
        }
        answer.append(buffer, got);
        // Only the last line starts with "E ": a rule's name never holds a blank.
        if (answer.endsWith('\n') && (answer.startsWith("E ") || answer.contains("\nE "))) {
            break;
        }
    }
    int status = ERROR_SUCCESS;
    for (const QByteArray& line : answer.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        bool read = false;
        if (fields.size() == 3 && fields.at(0) == "M") {
            const uint source = fields.at(1).toUInt(&read);
            if (read) {
                result.matches.push_back(Match{source, QString::fromUtf8(fields.at(2))});
            }
        } else if (fields.size() == 2 && fields.at(0) == "E") {
            status = fields.at(1).toInt();
        }
    }
    giveBack(std::move(worker));
    result.timedOut = status == ERROR_SCAN_TIMEOUT;
    result.failed = status != ERROR_SUCCESS && !result.timedOut;
    if (result.failed) {
        result.problem = problemOf(status);
    }
    return result;
}
