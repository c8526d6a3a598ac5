#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool refuse(QString* problem, const QString& why)
{
    if (problem) {
        *problem = why;
    }
    return false;
}

QByteArrayView withoutByteOrderMark(QByteArrayView bytes)
{
    // libplist does not take a UTF-8 byte order mark before the XML; macOS does.
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
}

// A binary list: "bplist00", the objects, the table of their offsets, and a 32-byte trailer
// naming the sizes of offsets and references, the number of objects, the root and the table.
class BinaryList {
public:
    explicit BinaryList(QByteArrayView bytes)
        : bytes(reinterpret_cast<const uchar*>(bytes.data()))
        , length(quint64(bytes.size()))
    {}

    bool readTrailer(QString* problem)
    {
        if (length < headerSize + trailerSize) {
            return refuse(problem, u"the binary property list is cut short"_s);
        }
        const uchar* trailer = bytes + length - trailerSize;
        offsetSize = trailer[6];
        referenceSize = trailer[7];
        count = bigEndian(trailer + 8, 8);
        root = bigEndian(trailer + 16, 8);
        table = bigEndian(trailer + 24, 8);
        const quint64 tableEnd = length - trailerSize;
        if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || count == 0 ||
            root >= count || table < headerSize || table >= tableEnd ||
            count > (tableEnd - table) / offsetSize) {
            return refuse(problem, u"the binary property list has a broken trailer"_s);
        }
        if (count > quint64(PropertyList::maximumNodes)) {
            return refuse(problem, u"the binary property list holds more than %1 objects"_s.arg(
                                       PropertyList::maximumNodes));
        }
        return true;
    }

    // Where the references of object `index` start and how many there are (none for anything
    // that is not an array, a set or a dictionary); nothing when the object is malformed.
    struct References {
        quint64 first = 0;
        quint64 count = 0;
    };
    std::optional<References> referencesOf(quint64 index) const
    {
        const quint64 at = bigEndian(bytes + table + index * offsetSize, offsetSize);
        if (at < headerSize || at >= table) {
            return std::nullopt;
        }
        const uchar marker = bytes[at];
        const int type = marker >> 4;
        // 0xA array, 0xB ordered set, 0xC set, 0xD dictionary (keys, then values).
        if (type < 0xA || type > 0xD) {
            return References{};
        }
        quint64 size = marker & 0xF;
        quint64 next = at + 1;
        if (size == 0xF) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (next >= table || bytes[next] >> 4 != 1 || (bytes[next] & 0xF) > 3) {
                return std::nullopt;
            }
            const int width = 1 << (bytes[next] & 0xF);
            if (next + 1 + quint64(width) > table) {
                return std::nullopt;
            }
            size = bigEndian(bytes + next + 1, width);
            next += 1 + quint64(width);
        }
        const quint64 room = (table - next) / referenceSize;
        const quint64 perEntry = type == 0xD ? 2 : 1;
        if (size > room / perEntry) {
            return std::nullopt;
        }
        return References{next, size * perEntry};
    }

    // The `index`th reference of a container.
    quint64 reference(const References& references, quint64 index) const
    {
        return bigEndian(bytes + references.first + index * quint64(referenceSize), referenceSize);
    }

    quint64 objects() const { return count; }
    quint64 rootObject() const { return root; }

private:
    static constexpr quint64 headerSize = 8;
    static constexpr quint64 trailerSize = 32;

    static quint64 bigEndian(const uchar* at, int size)
    {
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            value = value << 8 | at[i];
        }
        return value;
    }

    const uchar* bytes;
    quint64 length;
    int offsetSize = 0;
    int referenceSize = 0;
    quint64 count = 0;
    quint64 root = 0;
    quint64 table = 0;
};

// The object graph from the root, depth first with an explicit stack. Each object is measured
// once (its depth and how many nodes it stands for once every reference is copied), so shared
// references cost nothing more; an object met again while it is still on the path is a cycle.
bool binaryWithinBounds(QByteArrayView bytes, QString* problem)
{
    BinaryList list(bytes);
    if (!list.readTrailer(problem)) {
        return false;
    }
    enum : quint8 { Unvisited, OnPath, Measured };
    const auto objects = static_cast<std::size_t>(list.objects());
    std::vector<quint8> state(objects, Unvisited);
    std::vector<quint16> depth(objects, 0);
    std::vector<qint32> nodes(objects, 0);
    constexpr qint32 tooMany = qint32(PropertyList::maximumNodes) + 1;

    struct Frame {
        quint64 object;
        BinaryList::References references;
        quint64 next = 0;
        int deepest = 0;
        qint64 total = 1;
    };
    std::vector<Frame> path;
    const auto tooDeep = [&] {
        return refuse(problem,
                      u"the property list nests deeper than %1 levels"_s.arg(PropertyList::maximumDepth));
    };
    const auto tooLarge = [&] {
        return refuse(problem,
                      u"the property list stands for more than %1 values"_s.arg(PropertyList::maximumNodes));
    };
    const auto fold = [&](Frame& frame, quint64 child) {
        frame.deepest = std::max<int>(frame.deepest, depth[child]);
        frame.total = std::min<qint64>(frame.total + nodes[child], tooMany);
    };
    // Enters `object`: a leaf is measured at once, a container goes on the path.
    const auto enter = [&](quint64 object) -> bool {
        const std::optional<BinaryList::References> references = list.referencesOf(object);
        if (!references) {
            return refuse(problem, u"the binary property list has a broken object"_s);
        }
        if (references->count == 0) {
            state[object] = Measured;
            depth[object] = 1;
            nodes[object] = 1;
            return true;
        }
        if (path.size() >= std::size_t(PropertyList::maximumDepth)) {
            return tooDeep();
        }
        state[object] = OnPath;
        path.push_back(Frame{object, *references});
        return true;
    };

    if (!enter(list.rootObject())) {
        return false;
    }
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.references.count) {
            const quint64 done = frame.object;
            depth[done] = quint16(frame.deepest + 1);
            nodes[done] = qint32(frame.total);
            state[done] = Measured;
            path.pop_back();
            if (depth[done] > PropertyList::maximumDepth) {
                return tooDeep();
            }
            if (nodes[done] >= tooMany) {
                return tooLarge();
            }
            if (!path.empty()) {
                fold(path.back(), done);
            }
            continue;
        }
        const quint64 child = list.reference(frame.references, frame.next++);
        if (child >= list.objects()) {
            return refuse(problem, u"the binary property list refers to an object it does not hold"_s);
        }
        if (state[child] == OnPath) {
            return refuse(problem, u"the binary property list holds itself"_s);
        }
        if (state[child] == Measured) {
            fold(frame, child);
            continue;
        }
        // `frame` may move when the path grows: the leaf's measure is folded in through the path.
        if (!enter(child)) {
            return false;
        }
        if (state[child] == Measured) {
            fold(path.back(), child);
        }
    }
    return true;
}

// The tags of an XML list, counted as they open and close without building anything. Whatever
// this pass cannot read the same way as any reasonable parser would (an internal DTD subset, a
// quoted attribute in an empty tag, a closing tag that does not match) is refused rather than
// guessed, so the depth it finds is never below the parser's.
bool xmlWithinBounds(QByteArrayView text, QString* problem)
{
    qsizetype at = 0;
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) {
        ++at;
    }
    if (at == text.size() || text[at] != '<') {
        return refuse(problem, u"not a property list (neither XML nor binary)"_s);
    }
    const auto unterminated = [&] { return refuse(problem, u"the XML property list is cut short"_s); };
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::vector<QByteArrayView> open;
    qint64 elements = 0;
    for (at = text.indexOf('<', at); at >= 0; at = text.indexOf('<', at)) {
        const QByteArrayView rest = text.sliced(at);
        const auto skipTo = [&](QByteArrayView end, qsizetype from) {
            const qsizetype found = text.indexOf(end, at + from);
            return found < 0 ? qsizetype(-1) : found + end.size();
        };
        qsizetype next = -1;
        if (rest.startsWith("<?")) {
            next = skipTo("?>", 2);
        } else if (rest.startsWith("<!--")) {
            next = skipTo("-->", 4);
        } else if (rest.startsWith("<![CDATA[")) {
            next = skipTo("]]>", 9);
        } else if (rest.startsWith("<!")) {
            next = skipTo(">", 2);
            if (next >= 0 && text.sliced(at, next - at).contains('[')) {
                return refuse(problem, u"the XML property list declares a document type of its own"_s);
            }
        } else {
            const bool closing = rest.startsWith("</");
            const qsizetype nameStart = at + (closing ? 2 : 1);
            qsizetype nameEnd = nameStart;
            while (nameEnd < text.size() && !isSpace(text[nameEnd]) && text[nameEnd] != '>' &&
                   text[nameEnd] != '/' && text[nameEnd] != '<') {
                ++nameEnd;
            }
            const qsizetype end = text.indexOf('>', nameStart);
            if (end < 0) {
                return unterminated();
            }
            const QByteArrayView name = text.sliced(nameStart, nameEnd - nameStart);
            const QByteArrayView tag = text.sliced(at, end + 1 - at);
            if (name.isEmpty() || tag.sliced(1).contains('<')) {
                return refuse(problem, u"the XML property list has a broken tag"_s);
            }
            if (closing) {
                if (open.empty() || open.back() != name) {
                    return refuse(problem, u"the XML property list closes a tag it did not open"_s);
                }
                open.pop_back();
            } else {
                const bool empty = text[end - 1] == '/';
                if (empty && (tag.contains('"') || tag.contains('\''))) {
                    return refuse(problem, u"the XML property list has a broken tag"_s);
                }
                if (++elements > PropertyList::maximumNodes) {
                    return refuse(problem, u"the property list holds more than %1 values"_s.arg(
                                               PropertyList::maximumNodes));
                }
                if (!empty) {
                    open.push_back(name);
                    if (open.size() > std::size_t(PropertyList::maximumDepth)) {
                        return refuse(problem, u"the property list nests deeper than %1 levels"_s.arg(
                                                   PropertyList::maximumDepth));
                    }
                }
            }
            next = end + 1;
        }
        if (next < 0) {
            return unterminated();
        }
        at = next;
    }
    return true;
}

} // namespace

void PropertyList::Free::operator()(void* node) const
{
    plist_free(static_cast<plist_t>(node));
}

bool PropertyList::isBinary(QByteArrayView bytes)
{
    return bytes.startsWith("bplist");
}

bool PropertyList::isWithinBounds(QByteArrayView bytes, QString* problem)
{
    const QByteArrayView data = withoutByteOrderMark(bytes);
    if (data.size() > qsizetype(std::numeric_limits<qint32>::max())) {
        return refuse(problem, u"the property list is too large"_s);
    }
    return isBinary(data) ? binaryWithinBounds(data, problem) : xmlWithinBounds(data, problem);
}

PropertyList::Tree PropertyList::parse(QByteArrayView bytes, QString* problem)
{
    if (!isWithinBounds(bytes, problem)) {
        return nullptr;
    }
    const QByteArrayView data = withoutByteOrderMark(bytes);
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (!root) {
        refuse(problem, u"the property list does not parse"_s);
    }
    return Tree(root);
}

std::optional<QByteArray> PropertyList::toXml(const Tree& tree, qsizetype limit)
{
    if (!tree) {
        return std::nullopt;
    }
    // The text's size, from above, before libplist writes it: every value on lines of its own,
    // indented by its depth; strings escaped, at worst six bytes a byte; data in base64 lines.
    // The tree is no deeper than maximumDepth and holds no more than maximumNodes values, so the
    // walk is short.
    qint64 size = 128;
    std::vector<std::pair<plist_t, qint64>> pending{{static_cast<plist_t>(tree.get()), 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        size += depth + 32;
        uint64_t length = 0;
        switch (plist_get_node_type(node)) {
        case PLIST_ARRAY:
            size += depth + 16;
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
                pending.emplace_back(plist_array_get_item(node, i), depth + 1);
            }
            break;
        case PLIST_DICT: {
            size += depth + 16;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iterator, &key, &value);
                if (!value) {
                    std::free(key);
                    break;
                }
                size += depth + 16 + 6 * qint64(key ? std::strlen(key) : 0);
                std::free(key);
                pending.emplace_back(value, depth + 1);
            }
            std::free(iterator);
            break;
        }
        case PLIST_STRING:
        case PLIST_KEY:
            (void)plist_get_string_ptr(node, &length);
            size += 6 * qint64(length);
            break;
        case PLIST_DATA:
            (void)plist_get_data_ptr(node, &length);
            size += 2 * qint64(length) + (qint64(length) / 32 + 2) * (depth + 2);
            break;
        default:
            size += 64;
            break;
        }
        if (size > limit) {
            return std::nullopt;
        }
    }
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(tree.get()), &text, &length);
    std::optional<QByteArray> xml;
    if (text) {
        xml = QByteArray(text, static_cast<qsizetype>(length));
    }
    plist_to_xml_free(text);
    return xml;
}
