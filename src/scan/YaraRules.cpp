#include "scan/YaraRules.h"

#include <QMutex>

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

struct Compiler {
    YR_COMPILER* compiler = nullptr;
    QString firstError;

    Compiler()
    {
        if (yr_compiler_create(&compiler) != ERROR_SUCCESS) {
            compiler = nullptr;
            return;
        }
        yr_compiler_set_callback(compiler, &Compiler::report, this);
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
    bool add(const QByteArray& text, const QByteArray& space)
    {
        if (!compiler) {
            firstError = u"libyara could not make a compiler"_s;
            return false;
        }
        // libyara reads a C string: a NUL inside the text would cut it short in silence.
        if (text.contains('\0')) {
            firstError = u"the rule text holds a NUL byte"_s;
            return false;
        }
        return yr_compiler_add_string(compiler, text.constData(), space.constData()) == 0;
    }

    static void report(int level, const char* /*file*/, int line, const YR_RULE* /*rule*/, const char* message,
                       void* data)
    {
        auto* self = static_cast<Compiler*>(data);
        if (level == YARA_ERROR_LEVEL_ERROR && self->firstError.isEmpty()) {
            self->firstError = line > 0 ? u"line %1: %2"_s.arg(line).arg(QString::fromUtf8(message))
                                        : QString::fromUtf8(message);
        }
    }
};

QByteArray namespaceOf(qsizetype source)
{
    return "s" + QByteArray::number(source);
}

int collect(YR_SCAN_CONTEXT* /*context*/, int message, void* data, void* user)
{
    if (message == CALLBACK_MSG_RULE_MATCHING) {
        const auto* rule = static_cast<const YR_RULE*>(data);
        const char* space = rule->ns && rule->ns->name ? rule->ns->name : "";
        bool read = false;
        const uint source = space[0] == 's' ? QByteArray(space + 1).toUInt(&read) : 0;
        if (read) {
            static_cast<YaraRules::Result*>(user)->matches.push_back(
                YaraRules::Match{source, QString::fromUtf8(rule->identifier)});
        }
    }
    return CALLBACK_CONTINUE;
}

} // namespace

std::shared_ptr<const YaraRules> YaraRules::compile(const QList<Source>& sources, QList<Invalid>* invalid)
{
    QList<Invalid> unused;
    invalid = invalid ? invalid : &unused;
    std::shared_ptr<Library> library = Library::acquire();
    if (!library) {
        for (const Source& source : sources) {
            invalid->append({source.name, u"libyara could not be set up"_s});
        }
        return nullptr;
    }
    QList<qsizetype> good;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        Compiler alone;
        if (alone.add(sources.at(i).text, namespaceOf(i))) {
            good.append(i);
        } else {
            invalid->append({sources.at(i).name, alone.firstError});
        }
    }
    // A source that compiles alone but not beside the others is left out, and the set made
    // again from the rest (a compiler takes nothing more after an error).
    while (!good.isEmpty()) {
        Compiler all;
        qsizetype failed = -1;
        for (const qsizetype i : std::as_const(good)) {
            if (!all.add(sources.at(i).text, namespaceOf(i))) {
                failed = i;
                invalid->append({sources.at(i).name, all.firstError});
                break;
            }
        }
        if (failed >= 0) {
            good.removeOne(failed);
            continue;
        }
        YR_RULES* rules = nullptr;
        if (yr_compiler_get_rules(all.compiler, &rules) != ERROR_SUCCESS) {
            return nullptr;
        }
        return std::shared_ptr<const YaraRules>(new YaraRules(std::move(library), rules));
    }
    return nullptr;
}

YaraRules::YaraRules(std::shared_ptr<Library> library, void* rules)
    : library(std::move(library))
    , rules(rules)
{}

YaraRules::~YaraRules()
{
    yr_rules_destroy(static_cast<YR_RULES*>(rules));
}

YaraRules::Result YaraRules::scan(QByteArrayView bytes, std::chrono::seconds timeout) const
{
    Result result;
    // The bytes are ours and in memory: no signal handler is needed around the scan.
    const int status = yr_rules_scan_mem(static_cast<YR_RULES*>(rules), reinterpret_cast<const uint8_t*>(bytes.data()),
                                         std::size_t(bytes.size()), SCAN_FLAGS_FAST_MODE | SCAN_FLAGS_NO_TRYCATCH,
                                         &collect, &result, int(std::max<std::chrono::seconds::rep>(timeout.count(), 1)));
    result.timedOut = status == ERROR_SCAN_TIMEOUT;
    result.failed = status != ERROR_SUCCESS && !result.timedOut;
    return result;
}
