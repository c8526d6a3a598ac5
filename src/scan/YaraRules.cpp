#include "scan/YaraRules.h"

#include "base/FileContent.h"
#include "base/FileDescriptor.h"
#include "platform/ProcessInfo.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <yara.h>

using namespace Qt::StringLiterals;

// libyara's global state, set up while any set exists (yr_initialize counts, but is not safe to
// call from two threads at once).
struct YaraRules::Library {
    static std::shared_ptr<Library> acquire()
    {
        static QMutex mutex;
        static std::weak_ptr<Library> current;
        QMutexLocker lock(&mutex);
        std::shared_ptr<Library> library = current.lock();
        if (!library && yr_initialize() == ERROR_SUCCESS) {
            library = std::shared_ptr<Library>(new Library, [](Library* gone) {
                QMutexLocker lock(&mutex);
                yr_finalize();
                delete gone;
            });
            current = library;
        }
        return library;
    }
};

namespace {

// A compiler of its own for each try. It runs in the compiling process, apart from everything of
// the parent's but libyara and the C library: errors are kept as plain bytes.
struct Compiler {
    YR_COMPILER* compiler = nullptr;
    std::string firstError;

    Compiler()
    {
        if (yr_compiler_create(&compiler) != ERROR_SUCCESS) {
            compiler = nullptr;
            return;
        }
        yr_compiler_set_callback(compiler, &Compiler::report, this);
        // The externals the field's rules use, defined as the common scanners define them; each
        // scan sets them for its file.
        for (const char* name : YaraRules::externalNames) {
            yr_compiler_define_string_variable(compiler, name, "");
        }
        // No include callback: an include is an error, never a read of another file.
        yr_compiler_set_include_callback(compiler, nullptr, nullptr, nullptr);
    }
    ~Compiler()
    {
        if (compiler) {
            yr_compiler_destroy(compiler);
        }
    }
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // Adds `text` in namespace `space`; false (and the first error kept) when it does not compile.
    bool add(const QByteArray& text, const char* space)
    {
        if (!compiler) {
            firstError = "libyara could not make a compiler";
            return false;
        }
        // libyara reads a C string: a NUL inside the text would cut it short in silence.
        if (text.contains('\0')) {
            firstError = "the rule text holds a NUL byte";
            return false;
        }
        return yr_compiler_add_string(compiler, text.constData(), space) == 0;
    }

    static void report(int level, const char* /*file*/, int line, const YR_RULE* /*rule*/, const char* message,
                       void* data)
    {
        auto* self = static_cast<Compiler*>(data);
        if (level == YARA_ERROR_LEVEL_ERROR && self->firstError.empty()) {
            self->firstError = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + message;
        }
    }
};

std::string namespaceOf(qsizetype source)
{
    return "s" + std::to_string(source);
}

} // namespace

namespace {

// A compiled set as the cache keeps it: a line of JSON with the sources that did not compile,
// then libyara's own form of the set.
constexpr QByteArrayView cacheMagic = "quorvex-yara-set 1\n";

struct Reader {
    QByteArrayView bytes;
    qsizetype at = 0;
};

size_t readFrom(void* bytes, size_t size, size_t count, void* user)
{
    auto* reader = static_cast<Reader*>(user);
    const qsizetype wanted = qsizetype(size * count);
    const qsizetype given = std::min(wanted, reader->bytes.size() - reader->at);
    std::memcpy(bytes, reader->bytes.data() + reader->at, size_t(given));
    reader->at += given;
    return size == 0 ? 0 : size_t(given) / size;
}

} // namespace

QString YaraRules::keyOf(const QList<Source>& sources)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(YR_VERSION));
    for (const char* name : externalNames) {
        hash.addData(QByteArrayView(name, qsizetype(std::strlen(name) + 1)));
    }
    for (const Source& source : sources) {
        const QByteArray name = source.name.toUtf8();
        const qint64 sizes[2] = {name.size(), source.text.size()};
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(sizes), sizeof(sizes)));
        hash.addData(name);
        hash.addData(source.text);
    }
    return QString::fromLatin1(hash.result().toHex());
}

namespace {

// Removes every kept set of `folder` but `keep`, by name inside the folder held open: nothing
// outside it is reached, and a link is removed as a link.
void removeOtherSets(const QString& folder, const QString& keep)
{
    const FileDescriptor held(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.isOpen()) {
        return;
    }
    static const QRegularExpression shape(u"^[0-9a-f]{64}\\.yarc$"_s);
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        if (name != keep && shape.match(name).hasMatch()) {
            ::unlinkat(held.get(), QFile::encodeName(name).constData(), 0);
        }
    }
}

} // namespace

namespace {

// What compiling sends back: a record per source that does not compile ('I', the source's index
// and the error's length as 32-bit numbers, the error), then 'R' and libyara's own form of the
// set, to the end.
bool sendAll(int fd, const void* bytes, std::size_t size)
{
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t sent = ::write(fd, at, size);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        at += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// Where the outcome goes: the pipe to the parent, or memory.
using Send = std::function<bool(const char* bytes, std::size_t size)>;

// libyara saves a set in pieces of a few bytes: they are gathered and sent a block at a time.
struct Sender {
    const Send& send;
    std::string pending;
    bool flush()
    {
        const bool sent = send(pending.data(), pending.size());
        pending.clear();
        return sent;
    }
};

size_t sendFrom(const void* bytes, size_t size, size_t count, void* user)
{
    auto* sender = static_cast<Sender*>(user);
    sender->pending.append(static_cast<const char*>(bytes), size * count);
    return sender->pending.size() < (std::size_t(1) << 16) || sender->flush() ? count : 0;
}

// Compiles every source, sending what did not compile and then the set; false when the outcome
// could not be sent or libyara failed.
bool compileInto(const QList<YaraRules::Source>& sources, const Send& send)
{
    const auto invalid = [&send](qsizetype index, const std::string& error) {
        const std::uint32_t head[2] = {std::uint32_t(index), std::uint32_t(error.size())};
        return send("I", 1) && send(reinterpret_cast<const char*>(head), sizeof(head)) && send(error.data(), error.size());
    };
    const auto sendSet = [&send](Compiler& all) {
        YR_RULES* rules = nullptr;
        if (yr_compiler_get_rules(all.compiler, &rules) != ERROR_SUCCESS) {
            return false;
        }
        Sender sender{send, "R"};
        YR_STREAM stream{&sender, nullptr, &sendFrom};
        const bool sent = yr_rules_save_stream(rules, &stream) == ERROR_SUCCESS && sender.flush();
        yr_rules_destroy(rules);
        return sent;
    };
    // Most often every source compiles, and one compiler is all it takes. Else each source is
    // compiled alone, so that one that does not is named with its own error.
    {
        Compiler all;
        bool compiled = true;
        for (qsizetype i = 0; i < sources.size() && compiled; ++i) {
            compiled = all.add(sources.at(i).text, namespaceOf(i).c_str());
        }
        if (compiled) {
            return sources.isEmpty() || sendSet(all);
        }
    }
    std::vector<qsizetype> good;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        Compiler alone;
        if (alone.add(sources.at(i).text, namespaceOf(i).c_str())) {
            good.push_back(i);
        } else if (!invalid(i, alone.firstError)) {
            return false;
        }
    }
    // A source that compiles alone but not beside the others is left out, and the set made
    // again from the rest (a compiler takes nothing more after an error).
    while (!good.empty()) {
        Compiler all;
        auto failed = good.end();
        for (auto i = good.begin(); i != good.end(); ++i) {
            if (!all.add(sources.at(*i).text, namespaceOf(*i).c_str())) {
                failed = i;
                break;
            }
        }
        if (failed == good.end()) {
            return sendSet(all);
        }
        if (!invalid(*failed, all.firstError)) {
            return false;
        }
        good.erase(failed);
    }
    return true;
}

// The outcome read back: the sources that did not compile, and the set's bytes (empty when no
// source compiled). Nothing when the bytes are not what a compiling process sends.
struct Sent {
    QList<std::pair<qsizetype, QString>> invalid;
    QByteArrayView set;
};
std::optional<Sent> readSent(QByteArrayView bytes, qsizetype sources)
{
    Sent sent;
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (bytes.at(at) == 'R') {
            sent.set = bytes.sliced(at + 1);
            return sent;
        }
        std::uint32_t head[2] = {};
        if (bytes.at(at) != 'I' || bytes.size() - at - 1 < qsizetype(sizeof(head))) {
            return std::nullopt;
        }
        std::memcpy(head, bytes.data() + at + 1, sizeof(head));
        at += 1 + qsizetype(sizeof(head));
        if (head[0] >= std::uint64_t(sources) || head[1] > std::uint64_t(bytes.size() - at)) {
            return std::nullopt;
        }
        sent.invalid.append({qsizetype(head[0]), QString::fromUtf8(bytes.sliced(at, head[1]))});
        at += head[1];
    }
    return sent;
}

} // namespace

std::shared_ptr<const YaraRules> YaraRules::compile(const QList<Source>& sources, QList<Invalid>* invalid,
                                                    const QString& cacheFolder, std::chrono::milliseconds budget,
                                                    const CancellationToken* cancel)
{
    QList<Invalid> unused;
    invalid = invalid ? invalid : &unused;
    const auto everySource = [&](const QString& error) {
        for (const Source& source : sources) {
            invalid->append({source.name, error});
        }
    };
    std::shared_ptr<Library> library = Library::acquire();
    if (!library) {
        everySource(u"libyara could not be set up"_s);
        return nullptr;
    }
    const QString key = cacheFolder.isEmpty() ? QString() : keyOf(sources);
    const QString kept = key.isEmpty() ? QString() : cacheFolder + u'/' + key + u".yarc"_s;
    if (!kept.isEmpty()) {
        if (const std::optional<QByteArray> bytes = FileContent::readAll(kept, nullptr, qint64(1) << 30);
            bytes && bytes->startsWith(cacheMagic)) {
            const qsizetype end = bytes->indexOf('\n', cacheMagic.size());
            const QJsonDocument said = QJsonDocument::fromJson(bytes->sliced(cacheMagic.size(), std::max<qsizetype>(end - cacheMagic.size(), 0)));
            Reader reader{QByteArrayView(*bytes).sliced(end + 1)};
            YR_STREAM stream{&reader, &readFrom, nullptr};
            YR_RULES* rules = nullptr;
            if (end > 0 && said.isArray() && yr_rules_load_stream(&stream, &rules) == ERROR_SUCCESS) {
                for (const QJsonValue& entry : said.array()) {
                    invalid->append({entry[u"name"_s].toString(), entry[u"error"_s].toString()});
                }
                return std::shared_ptr<const YaraRules>(new YaraRules(std::move(library), rules));
            }
        }
    }
    if (sources.isEmpty()) {
        return nullptr;
    }
    // Compiled in a process of its own: a set of many megabytes can take minutes, and libyara's
    // compiler cannot be stopped. The process is ended when the budget of its processor time is
    // spent or the scan is stopped, and a compiler that fails in any way takes only itself down.
    const std::optional<QByteArray> output = compileInProcess(sources, budget, cancel, everySource);
    if (!output) {
        return nullptr;
    }
    const std::optional<Sent> sent = readSent(*output, sources.size());
    if (!sent) {
        everySource(u"libyara's compiler answered what cannot be read"_s);
        return nullptr;
    }
    QJsonArray said;
    for (const auto& [index, error] : sent->invalid) {
        invalid->append({sources.at(index).name, error});
        said.append(QJsonObject{{u"name"_s, sources.at(index).name}, {u"error"_s, error}});
    }
    if (sent->set.isEmpty()) {
        return nullptr;
    }
    Reader reader{sent->set};
    YR_STREAM stream{&reader, &readFrom, nullptr};
    YR_RULES* rules = nullptr;
    if (yr_rules_load_stream(&stream, &rules) != ERROR_SUCCESS) {
        everySource(u"the compiled rules could not be loaded"_s);
        return nullptr;
    }
    // Kept for the next scan with the same sources, in a folder only this account reads; a set
    // that cannot be kept is compiled again then.
    if (!kept.isEmpty() && FileContent::makePrivateFolder(cacheFolder)) {
        const QByteArray bytes = cacheMagic.toByteArray() + QJsonDocument(said).toJson(QJsonDocument::Compact) + '\n' +
                                 sent->set.toByteArray();
        if (FileContent::writeAtomically(kept, bytes)) {
            removeOtherSets(cacheFolder, key + u".yarc"_s);
        }
    }
    return std::shared_ptr<const YaraRules>(new YaraRules(std::move(library), rules));
}

namespace {

// The compiling process: ended and waited for on every way out but a wait of its own.
struct Compiling {
    pid_t pid;
    FileDescriptor output;
    bool waited = false;
    ~Compiling()
    {
        if (!waited) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

QString outOfTime(std::chrono::milliseconds budget)
{
    return budget >= std::chrono::seconds(1)
               ? u"compiling the rules took more than %1 s"_s.arg(std::chrono::ceil<std::chrono::seconds>(budget).count())
               : u"compiling the rules took more than %1 ms"_s.arg(budget.count());
}

// A process that has used no processor time and sent nothing for this long is stuck, not slow.
constexpr int stillLimitMs = 5000;

// Reads what the process sends to its end, within its budget of processor time (where the
// system counts it; else of time; time is bounded too, so that a process that cannot run still
// ends) and until `cancel`; why not, when it did not. `stuck` says the process made no progress
// at all for stillLimitMs: forked from a process of many threads, it may wait for a lock one of
// the others held then.
std::optional<QString> readToEnd(const Compiling& process, QByteArray* output, std::chrono::milliseconds budget,
                                 const CancellationToken* cancel, bool* stuck)
{
    const std::optional<qint64> startedAt = ProcessInfo::processorTime(process.pid);
    const QDeadlineTimer deadline(startedAt ? budget * 10 + std::chrono::seconds(5) : budget);
    QDeadlineTimer still(stillLimitMs);
    qint64 usedBefore = -1;
    while (true) {
        if (cancel && cancel->isCancelled()) {
            return u"compiling the rules was stopped"_s;
        }
        const std::optional<qint64> used = startedAt ? ProcessInfo::processorTime(process.pid) : std::nullopt;
        if (deadline.hasExpired() || (used && *used > qint64(budget.count()) * 1000000)) {
            return outOfTime(budget);
        }
        if (used && *used != usedBefore) {
            usedBefore = *used;
            still.setRemainingTime(stillLimitMs);
        } else if (used && still.hasExpired()) {
            *stuck = true;
            return u"libyara's compiler stopped making progress"_s;
        }
        pollfd wait{process.output.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(std::min<qint64>(100, deadline.remainingTime())));
        char buffer[65536];
        const ssize_t got = ready > 0 ? ::read(process.output.get(), buffer, sizeof(buffer)) : 0;
        if ((ready < 0 || got < 0) && errno != EINTR) {
            return u"libyara's compiler could not be read"_s;
        }
        if (ready > 0 && got == 0) {
            return std::nullopt;
        }
        if (got > 0) {
            output->append(buffer, got);
            still.setRemainingTime(stillLimitMs);
        }
    }
}

} // namespace

std::optional<QByteArray> YaraRules::compileInProcess(const QList<Source>& sources, std::chrono::milliseconds budget,
                                                      const CancellationToken* cancel,
                                                      const std::function<void(const QString&)>& failed)
{
    int ends[2] = {-1, -1};
    if (::pipe(ends) != 0) {
        failed(u"no process could be started to compile the rules"_s);
        return std::nullopt;
    }
    FileDescriptor ours(ends[0]);
    FileDescriptor theirs(ends[1]);
    ::fcntl(ours.get(), F_SETFD, FD_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid < 0) {
        failed(u"no process could be started to compile the rules"_s);
        return std::nullopt;
    }
    if (pid == 0) {
        keepOnlyDescriptor(theirs.get());
        const int out = theirs.get();
        ::_exit(compileInto(sources, [out](const char* bytes, std::size_t size) { return sendAll(out, bytes, size); }) ? 0 : 1);
    }
    theirs.reset();
    Compiling process{pid, std::move(ours)};
    QByteArray output;
    bool stuck = false;
    if (const std::optional<QString> problem = readToEnd(process, &output, budget, cancel, &stuck)) {
        if (!stuck) {
            failed(*problem);
            return std::nullopt;
        }
        // Rare, and never the rules' doing: they are compiled here instead, without a bound.
        output.clear();
        if (!compileInto(sources, [&output](const char* bytes, std::size_t size) {
                output.append(bytes, qsizetype(size));
                return true;
            })) {
            failed(u"libyara's compiler failed"_s);
            return std::nullopt;
        }
        return output;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    process.waited = true;
    // A set that took more than its budget is over it however soon that was seen: the answer
    // does not depend on the machine's load.
    const qint64 used = (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000 +
                        (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
    if (used > qint64(budget.count()) * 1000000) {
        failed(outOfTime(budget));
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failed(WIFSIGNALED(status) ? u"libyara's compiler ended by signal %1"_s.arg(WTERMSIG(status))
                                   : u"libyara's compiler failed"_s);
        return std::nullopt;
    }
    return output;
}
