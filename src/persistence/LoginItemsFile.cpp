#include "persistence/LoginItemsFile.h"

#include "platform/PropertyList.h"

#include <QSet>
#include <QStringList>
#include <QUrl>

#include <plist/plist.h>

using namespace Qt::StringLiterals;

namespace {

template <typename T>
std::optional<T> refuse(QString* problem, const QString& why)
{
    if (problem) {
        *problem = why;
    }
    return std::nullopt;
}

// --- The keyed archive -------------------------------------------------------------------------

// The archive's objects: every reference between them is an index into one array.
class Archive {
public:
    explicit Archive(plist_t objects)
        : objects(objects)
        , count(plist_array_get_size(objects))
    {}

    // A dictionary's value for `key`, the object it refers to when it is a reference; nothing
    // for a reference out of the array.
    plist_t valueOf(plist_t dictionary, const char* key) const
    {
        const plist_t value = plist_dict_get_item(dictionary, key);
        if (!value || plist_get_node_type(value) != PLIST_UID) {
            return value;
        }
        uint64_t index = 0;
        plist_get_uid_val(value, &index);
        return index < count ? plist_array_get_item(objects, uint32_t(index)) : nullptr;
    }

    QString stringOf(plist_t dictionary, const char* key) const
    {
        const plist_t value = valueOf(dictionary, key);
        if (!value || plist_get_node_type(value) != PLIST_STRING) {
            return QString();
        }
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(value, &length);
        const QString string = text ? QString::fromUtf8(text, qsizetype(length)) : QString();
        // The archive's empty reference.
        return string == u"$null"_s ? QString() : string;
    }

    // Whether a value is the archive's empty reference (what "$null" at index 0 stands for).
    static bool isNull(plist_t value)
    {
        if (!value || plist_get_node_type(value) != PLIST_STRING) {
            return !value;
        }
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(value, &length);
        return text && QByteArrayView(text, qsizetype(length)) == "$null";
    }

    // The name of an archived object's class ("$class", then its "$classname"); "" when none.
    QString classOf(plist_t object) const
    {
        const plist_t described = object && plist_get_node_type(object) == PLIST_DICT ? valueOf(object, "$class") : nullptr;
        return described && plist_get_node_type(described) == PLIST_DICT ? stringOf(described, "$classname") : QString();
    }

    // Data in any of the forms an archiver keeps it: bare, or an archived object holding it
    // ("NS.data" of NSData, "data" of the system's own bookmark objects).
    std::optional<QByteArrayView> dataOf(plist_t dictionary, const char* key) const
    {
        plist_t value = valueOf(dictionary, key);
        if (value && plist_get_node_type(value) == PLIST_DICT) {
            const plist_t inner = valueOf(value, "NS.data");
            value = inner ? inner : valueOf(value, "data");
        }
        if (!value || plist_get_node_type(value) != PLIST_DATA) {
            return std::nullopt;
        }
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(value, &length);
        return QByteArrayView(bytes, bytes ? qsizetype(length) : 0);
    }

    uint32_t size() const { return count; }
    plist_t at(uint32_t index) const { return plist_array_get_item(objects, index); }

private:
    plist_t objects;
    uint32_t count;
};

// The path an archived URL names ("NS.relative", a file URL).
std::optional<QString> pathOfUrl(const Archive& archive, plist_t url, QString* problem)
{
    const QString text = url && plist_get_node_type(url) == PLIST_DICT ? archive.stringOf(url, "NS.relative") : QString();
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.isLocalFile()) {
        return refuse<QString>(problem, u"its URL is not a file URL"_s);
    }
    QString path = parsed.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    // A file URL with a host, or a relative one, names no path of this system.
    if (!path.startsWith(u'/') || path.contains(u"//"_s) || path.contains(QChar(0))) {
        return refuse<QString>(problem, u"its URL names no absolute path"_s);
    }
    return path;
}

// --- Bookmarks ----------------------------------------------------------------------------------

// A bookmark: "book", its length, a version and the size of its header; then a data section in
// which offsets count from the header's end. The section starts with the offset of the first
// table of contents; each table names the next, and holds (key, offset, reserved) entries.
// Values are (length, type) followed by their bytes, little-endian throughout.
class Bookmark {
public:
    explicit Bookmark(QByteArrayView bytes)
        : bytes(bytes)
    {}

    std::optional<QString> path(QString* problem) const
    {
        if (bytes.size() >= 4 && bytes.first(4) == "alis") {
            return refuse<QString>(problem, u"an alias record of an older system, not read"_s);
        }
        if (bytes.size() < 16 || bytes.first(4) != "book") {
            return refuse<QString>(problem, u"not a bookmark"_s);
        }
        const quint64 header = word(12).value_or(0);
        std::optional<quint32> table = header >= 16 ? word(header) : std::nullopt;
        if (!table) {
            return refuse<QString>(problem, u"the bookmark's header is cut short"_s);
        }
        QSet<quint32> seen;
        while (*table != 0) {
            if (seen.contains(*table) || seen.size() == maximumTables) {
                return refuse<QString>(problem, u"the bookmark's tables of contents go round"_s);
            }
            seen.insert(*table);
            const quint64 at = header + *table;
            const std::optional<quint32> magic = word(at + 4);
            const std::optional<quint32> next = word(at + 12);
            const std::optional<quint32> entries = word(at + 16);
            if (!magic || *magic != tableMagic || !next || !entries ||
                quint64(*entries) > (quint64(bytes.size()) - at - 20) / 12) {
                return refuse<QString>(problem, u"a table of contents of the bookmark is broken"_s);
            }
            for (quint64 entry = at + 20; entry < at + 20 + quint64(*entries) * 12; entry += 12) {
                if (word(entry) == pathKey) {
                    return components(header + *word(entry + 4), problem);
                }
            }
            table = next;
        }
        return refuse<QString>(problem, u"the bookmark names no path"_s);
    }

private:
    static constexpr quint32 tableMagic = 0xfffffffe;
    static constexpr quint32 pathKey = 0x1004;
    static constexpr quint32 stringType = 0x0101;
    static constexpr quint32 arrayType = 0x0601;
    static constexpr qsizetype maximumTables = 64;

    std::optional<quint32> word(quint64 at) const
    {
        if (at > quint64(bytes.size()) || quint64(bytes.size()) - at < 4) {
            return std::nullopt;
        }
        const auto* byte = reinterpret_cast<const uchar*>(bytes.data() + at);
        return quint32(byte[0]) | quint32(byte[1]) << 8 | quint32(byte[2]) << 16 | quint32(byte[3]) << 24;
    }

    // A value's type and bytes.
    std::optional<std::pair<quint32, QByteArrayView>> value(quint64 at) const
    {
        const std::optional<quint32> length = word(at);
        const std::optional<quint32> type = word(at + 4);
        if (!length || !type || quint64(*length) > quint64(bytes.size()) - at - 8) {
            return std::nullopt;
        }
        return std::pair{*type, bytes.sliced(qsizetype(at + 8), qsizetype(*length))};
    }

    // The path an array of names spells, from the root of the volume.
    std::optional<QString> components(quint64 at, QString* problem) const
    {
        const auto array = value(at);
        if (!array || array->first != arrayType) {
            return refuse<QString>(problem, u"the bookmark's path is not a list of names"_s);
        }
        QStringList names;
        for (qsizetype offset = 0; offset + 4 <= array->second.size(); offset += 4) {
            const quint64 place = quint64(array->second.data() - bytes.data()) + quint64(offset);
            const auto name = value(header() + *word(place));
            const QString text = name && name->first == stringType ? QString::fromUtf8(name->second) : QString();
            if (text.isEmpty() || text.contains(u'/') || text.contains(QChar(0))) {
                return refuse<QString>(problem, u"a name of the bookmark's path is empty or holds '/'"_s);
            }
            names.append(text);
        }
        if (names.isEmpty()) {
            return refuse<QString>(problem, u"the bookmark's path is empty"_s);
        }
        return u"/"_s + names.join(u'/');
    }

    quint64 header() const { return word(12).value_or(0); }

    QByteArrayView bytes;
};

} // namespace

std::optional<QString> LoginItemsFile::pathOfBookmark(QByteArrayView bookmark, QString* problem)
{
    return Bookmark(bookmark).path(problem);
}

std::optional<QList<LoginItemsFile::Entry>> LoginItemsFile::parse(QByteArrayView bytes, QString* problem)
{
    QString why;
    const std::optional<PropertyList> list = PropertyList::parse(bytes, &why);
    const plist_t root = list ? static_cast<plist_t>(list->root()) : nullptr;
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        return refuse<QList<Entry>>(problem, u"not a property list"_s + (why.isEmpty() ? QString() : u": "_s + why));
    }
    const plist_t objects = plist_dict_get_item(root, "$objects");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY) {
        return refuse<QList<Entry>>(problem, u"not a keyed archive (it has no objects)"_s);
    }
    // Each item is an object with a bookmark (or a URL) and, mostly, a name; the containers that
    // group them carry an empty bookmark and are not items. Every object of the archive is in
    // the one array, so none is looked for inside another.
    const Archive archive(objects);
    QList<Entry> entries;
    for (uint32_t i = 0; i < archive.size(); ++i) {
        const plist_t object = archive.at(i);
        if (plist_get_node_type(object) != PLIST_DICT || archive.classOf(object).endsWith(u"Container"_s)) {
            continue;
        }
        const plist_t bookmark = plist_dict_get_item(object, "bookmark") ? archive.valueOf(object, "bookmark") : nullptr;
        const bool hasBookmark = bookmark && !Archive::isNull(bookmark);
        const plist_t url = hasBookmark ? nullptr : archive.valueOf(object, "url");
        if (!hasBookmark && (!url || Archive::isNull(url))) {
            continue;
        }
        Entry entry;
        entry.name = archive.stringOf(object, "name");
        std::optional<QString> path;
        if (hasBookmark) {
            const std::optional<QByteArrayView> data = archive.dataOf(object, "bookmark");
            path = data ? Bookmark(*data).path(&entry.problem) : refuse<QString>(&entry.problem, u"its bookmark holds no data"_s);
        } else {
            path = pathOfUrl(archive, url, &entry.problem);
        }
        entry.path = path.value_or(QString());
        if (entry.name.isEmpty() && !entry.path.isEmpty()) {
            // The system's own items often carry no name: it shows what they open, by name.
            QString shown = entry.path.section(u'/', -1);
            if (shown.endsWith(u".app"_s)) {
                shown.chop(4);
            }
            entry.name = shown;
        }
        entries.append(entry);
    }
    return entries;
}
