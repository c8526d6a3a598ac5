#include "scan/YaraRules.h"

#include "base/FileContent.h"
#include "base/FileDescriptor.h"

#include <QCryptographicHash>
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
#include <fcntl.h>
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

} // namespace

namespace {

// A compiled set as the cache keeps it: a line of JSON with the sources that did not compile,
// then libyara's own form of the set.
constexpr QByteArrayView cacheMagic = "quorvex-yara-set 1\n";

size_t writeInto(const void* bytes, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(static_cast<const char*>(bytes), qsizetype(size * count));
    return count;
}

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

// What names a set: libyara's version, the externals, every source's name and text.
QString cacheKey(const QList<YaraRules::Source>& sources)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(YR_VERSION));
    for (const char* name : YaraRules::externalNames) {
        hash.addData(QByteArrayView(name, qsizetype(std::strlen(name) + 1)));
    }
    for (const YaraRules::Source& source : sources) {
        const QByteArray name = source.name.toUtf8();
        const qint64 sizes[2] = {name.size(), source.text.size()};
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(sizes), sizeof(sizes)));
        hash.addData(name);
        hash.addData(source.text);
    }
    return QString::fromLatin1(hash.result().toHex());
}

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

std::shared_ptr<const YaraRules> YaraRules::compile(const QList<Source>& sources, QList<Invalid>* invalid,
                                                    const QString& cacheFolder)
{
    QList<Invalid> unused;
    invalid = invalid ? invalid : &unused;
    std::shared_ptr<Library> library = Library::acquire();
    const QString key = cacheFolder.isEmpty() || !library ? QString() : cacheKey(sources);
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
        if (!kept.isEmpty() && QDir().mkpath(cacheFolder)) {
            // Kept for the next scan with the same sources; a set that cannot be kept is
            // compiled again then.
            QJsonArray said;
            for (const Invalid& entry : std::as_const(*invalid)) {
                said.append(QJsonObject{{u"name"_s, entry.name}, {u"error"_s, entry.error}});
            }
            QByteArray bytes = cacheMagic.toByteArray() + QJsonDocument(said).toJson(QJsonDocument::Compact) + '\n';
            YR_STREAM stream{&bytes, nullptr, &writeInto};
            if (yr_rules_save_stream(rules, &stream) == ERROR_SUCCESS && FileContent::writeAtomically(kept, bytes)) {
                removeOtherSets(cacheFolder, key + u".yarc"_s);
            }
        }
        return std::shared_ptr<const YaraRules>(new YaraRules(std::move(library), rules));
    }
    return nullptr;
}
