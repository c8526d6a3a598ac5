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

// What the measuring pass found: how deep, how many values once every reference is copied, how
// many bytes they take in memory, and the most their XML text can take.
struct Measure {
    int depth = 0;
    qint64 nodes = 0;
    qint64 memory = 0;
    qint64 text = 0;
};

// Sums that stop growing long before they could overflow.
constexpr qint64 ceiling = qint64(1) << 60;
qint64 add(qint64 a, qint64 b)
{
    return std::min(a + b, ceiling);
}

// The most the values of a list may take in memory once parsed (strings, data, the nodes).
constexpr qint64 maximumMemory = qint64(64) << 20;
// What a value costs at the least, in memory and in XML text (its tags, a line of its own).
constexpr qint64 nodeCost = 64;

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

    // One object: its kind (the marker's high nibble), its size (entries of a container, bytes
    // of data or an ASCII string, units of a UTF-16 string) and where its references start.
    struct Object {
        int type = 0;
        quint64 size = 0;
        quint64 references = 0;
        quint64 referenceCount = 0;
    };
    // Nothing when the object is malformed.
    std::optional<Object> objectAt(quint64 index) const
    {
        const quint64 at = bigEndian(bytes + table + index * offsetSize, offsetSize);
        if (at < headerSize || at >= table) {
            return std::nullopt;
        }
        Object object;
        object.type = bytes[at] >> 4;
        // 0x4 data, 0x5 ASCII and 0x6 UTF-16 strings, 0xA array, 0xB ordered set, 0xC set and
        // 0xD dictionary (keys, then values) carry a size; the others are fixed.
        const bool sized =
            (object.type >= 0x4 && object.type <= 0x6) || (object.type >= 0xA && object.type <= 0xD);
        if (!sized) {
            return object;
        }
        quint64 size = bytes[at] & 0xF;
        quint64 next = at + 1;
        if (size == 0xF) {
            // The size follows as an integer object of 1, 2, 4 or 8 bytes.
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
        object.size = size;
        if (object.type < 0xA) {
            const quint64 unit = object.type == 0x6 ? 2 : 1;
            return size <= (table - next) / unit ? std::optional<Object>(object) : std::nullopt;
        }
        const quint64 room = (table - next) / referenceSize;
        const quint64 perEntry = object.type == 0xD ? 2 : 1;
        if (size > room / perEntry) {
            return std::nullopt;
        }
        object.references = next;
        object.referenceCount = size * perEntry;
        return object;
    }

    // The `index`th reference of a container.
    quint64 reference(const Object& object, quint64 index) const
    {
        return bigEndian(bytes + object.references + index * quint64(referenceSize), referenceSize);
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

// What one value costs apart from what it holds: in memory, and in XML text and lines (a string
// escaped at worst six bytes a byte, UTF-16 as UTF-8 at three bytes a unit, data as base64 in
// lines of its own).
struct Cost {
    qint64 memory = nodeCost;
    qint64 text = nodeCost;
    qint64 lines = 1;
};
Cost costOf(const BinaryList::Object& object)
{
    const qint64 size = qint64(std::min<quint64>(object.size, quint64(ceiling)));
    switch (object.type) {
    case 0x4:
        return {nodeCost + size, nodeCost + 2 * size, 2 + size / 48};
    case 0x5:
        return {nodeCost + size, nodeCost + 6 * size, 1};
    case 0x6:
        return {nodeCost + 3 * size, nodeCost + 18 * size, 1};
    case 0xA:
    case 0xB:
    case 0xC:
    case 0xD:
        return {nodeCost, 2 * nodeCost, 2};
    default:
        return {};
    }
}

// The object graph from the root, depth first with an explicit stack. Each object is measured
// once (depth, values, memory, and text when placed at depth 0: each level below adds a tab to
// each of its lines), so shared references cost nothing more; an object met again while it is
// still on the path is a cycle.
class BinaryMeasure {
public:
    explicit BinaryMeasure(const BinaryList& list)
        : list(list)
        , state(static_cast<std::size_t>(list.objects()), Unvisited)
        , measured(static_cast<std::size_t>(list.objects()))
    {}

    // The measure of the whole list, or why it is refused.
    std::optional<QString> run()
    {
        if (std::optional<QString> broken = enter(list.rootObject())) {
            return broken;
        }
        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.next == frame.object.referenceCount) {
                if (std::optional<QString> refused = leave()) {
                    return refused;
                }
                continue;
            }
            const quint64 child = list.reference(frame.object, frame.next++);
            if (child >= list.objects()) {
                return u"the binary property list refers to an object it does not hold"_s;
            }
            if (state[child] == OnPath) {
                return u"the binary property list holds itself"_s;
            }
            if (state[child] == Unvisited) {
                // `frame` may move when the path grows: a measured child is folded in through it.
                if (std::optional<QString> broken = enter(child)) {
                    return broken;
                }
            }
            if (state[child] == Measured) {
                fold(path.back().sum, measured[child]);
            }
        }
        const Sum& whole = measured[list.rootObject()];
        if (whole.nodes > PropertyList::maximumNodes || whole.memory > maximumMemory) {
            return u"the property list stands for more than %1 MB of values"_s.arg(maximumMemory >> 20);
        }
        return std::nullopt;
    }

    Measure whole() const
    {
        const Sum& sum = measured[list.rootObject()];
        return Measure{sum.depth, sum.nodes, sum.memory, sum.text};
    }

private:
    enum : quint8 { Unvisited, OnPath, Measured };
    struct Sum {
        quint16 depth = 0;
        qint64 nodes = 0;
        qint64 memory = 0;
        qint64 text = 0;
        qint64 lines = 0;
    };
    struct Frame {
        quint64 index;
        BinaryList::Object object;
        quint64 next = 0;
        Sum sum;
    };

    static void fold(Sum& into, const Sum& child)
    {
        into.depth = std::max<quint16>(into.depth, child.depth);
        into.nodes = add(into.nodes, child.nodes);
        into.memory = add(into.memory, child.memory);
        // One level deeper than its container: a tab more on each of its lines.
        into.text = add(into.text, add(child.text, child.lines));
        into.lines = add(into.lines, child.lines);
    }

    // Enters object `index`: anything but a container is measured at once, a container goes on
    // the path. Why not, when it is malformed or the path is too deep.
    std::optional<QString> enter(quint64 index)
    {
        const std::optional<BinaryList::Object> object = list.objectAt(index);
        if (!object) {
            return u"the binary property list has a broken object"_s;
        }
        const Cost cost = costOf(*object);
        const Sum own{1, 1, cost.memory, cost.text, cost.lines};
        if (object->referenceCount == 0) {
            state[index] = Measured;
            measured[index] = own;
            return std::nullopt;
        }
        if (path.size() >= std::size_t(PropertyList::maximumDepth)) {
            return u"the property list nests deeper than %1 levels"_s.arg(PropertyList::maximumDepth);
        }
        state[index] = OnPath;
        Frame frame{index, *object, 0, own};
        frame.sum.depth = 0;
        path.push_back(frame);
        return std::nullopt;
    }

    // The container on top of the path is measured: it leaves the path, folded into its own.
    std::optional<QString> leave()
    {
        Sum done = path.back().sum;
        done.depth = quint16(done.depth + 1);
        const quint64 index = path.back().index;
        path.pop_back();
        if (done.depth > PropertyList::maximumDepth) {
            return u"the property list nests deeper than %1 levels"_s.arg(PropertyList::maximumDepth);
        }
        if (done.nodes > PropertyList::maximumNodes) {
            return u"the property list stands for more than %1 values"_s.arg(PropertyList::maximumNodes);
        }
        if (done.memory > maximumMemory) {
            return u"the property list stands for more than %1 MB of values"_s.arg(maximumMemory >> 20);
        }
        measured[index] = done;
        state[index] = Measured;
        if (!path.empty()) {
            fold(path.back().sum, done);
        }
        return std::nullopt;
    }

    const BinaryList& list;
    std::vector<quint8> state;
    std::vector<Sum> measured;
    std::vector<Frame> path;
};

std::optional<Measure> measureBinary(QByteArrayView bytes, QString* problem)
{
    BinaryList list(bytes);
    if (!list.readTrailer(problem)) {
        return std::nullopt;
    }
    BinaryMeasure measure(list);
    if (const std::optional<QString> refused = measure.run()) {
        refuse(problem, *refused);
        return std::nullopt;
    }
    return measure.whole();
}

// The tags of an XML list, counted as they open and close without building anything. Whatever
// this pass cannot read the same way as any reasonable parser would (an internal DTD subset, a
// quoted attribute in an empty tag, a closing tag that does not match) is refused rather than
// guessed, so the depth it finds is never below the parser's.
std::optional<Measure> failXml(QString* problem, const QString& why)
{
    refuse(problem, why);
    return std::nullopt;
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Counts the element tag at `at` (opening, closing or empty) into `measure` and `open`, and sets
// `next` after it; why it is refused otherwise.
std::optional<QString> countElement(QByteArrayView text, qsizetype at, std::vector<QByteArrayView>& open,
                                    Measure& measure, qsizetype& next)
{
    const bool closing = text.sliced(at).startsWith("</");
    const qsizetype nameStart = at + (closing ? 2 : 1);
    qsizetype nameEnd = nameStart;
    while (nameEnd < text.size() && !isXmlSpace(text[nameEnd]) && text[nameEnd] != '>' && text[nameEnd] != '/' &&
           text[nameEnd] != '<') {
        ++nameEnd;
    }
    const qsizetype end = text.indexOf('>', nameStart);
    if (end < 0) {
        return u"the XML property list is cut short"_s;
    }
    const QByteArrayView name = text.sliced(nameStart, nameEnd - nameStart);
    const QByteArrayView tag = text.sliced(at, end + 1 - at);
    if (name.isEmpty() || tag.sliced(1).contains('<')) {
        return u"the XML property list has a broken tag"_s;
    }
    next = end + 1;
    if (closing) {
        if (open.empty() || open.back() != name) {
            return u"the XML property list closes a tag it did not open"_s;
        }
        open.pop_back();
        return std::nullopt;
    }
    const bool empty = text[end - 1] == '/';
    if (empty && (tag.contains('"') || tag.contains('\''))) {
        return u"the XML property list has a broken tag"_s;
    }
    measure.memory += nodeCost;
    measure.text += nodeCost + qint64(open.size());
    if (++measure.nodes > PropertyList::maximumNodes) {
        return u"the property list holds more than %1 values"_s.arg(PropertyList::maximumNodes);
    }
    if (!empty) {
        open.push_back(name);
        measure.depth = std::max(measure.depth, int(open.size()));
        if (open.size() > std::size_t(PropertyList::maximumDepth)) {
            return u"the property list nests deeper than %1 levels"_s.arg(PropertyList::maximumDepth);
        }
    }
    return std::nullopt;
}

std::optional<Measure> measureXml(QByteArrayView text, QString* problem)
{
    qsizetype at = 0;
    while (at < text.size() && isXmlSpace(text[at])) {
        ++at;
    }
    if (at == text.size() || text[at] != '<') {
        return failXml(problem, u"not a property list (neither XML nor binary)"_s);
    }
    std::vector<QByteArrayView> open;
    // Every character escaped at worst six bytes a byte, and each value's line indented.
    Measure measure{0, 0, text.size(), 6 * qint64(text.size())};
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
                return failXml(problem, u"the XML property list declares a document type of its own"_s);
            }
        } else if (const std::optional<QString> refused = countElement(text, at, open, measure, next)) {
            return failXml(problem, *refused);
        }
        if (next < 0) {
            return failXml(problem, u"the XML property list is cut short"_s);
        }
        at = next;
    }
    return measure;
}

std::optional<Measure> measure(QByteArrayView bytes, QString* problem)
{
    const QByteArrayView data = withoutByteOrderMark(bytes);
    if (data.size() > qsizetype(std::numeric_limits<qint32>::max())) {
        refuse(problem, u"the property list is too large"_s);
        return std::nullopt;
    }
    return PropertyList::isBinary(data) ? measureBinary(data, problem) : measureXml(data, problem);
}

} // namespace

void PropertyList::Free::operator()(void* node) const
{
    plist_free(static_cast<plist_t>(node));
}

PropertyList::PropertyList(void* root, qint64 textBound)
    : tree(root)
    , textBound(textBound)
{}

bool PropertyList::isBinary(QByteArrayView bytes)
{
    return bytes.startsWith("bplist");
}

bool PropertyList::isWithinBounds(QByteArrayView bytes, QString* problem)
{
    return measure(bytes, problem).has_value();
}

std::optional<PropertyList> PropertyList::parse(QByteArrayView bytes, QString* problem)
{
    const std::optional<Measure> measured = measure(bytes, problem);
    if (!measured) {
        return std::nullopt;
    }
    const QByteArrayView data = withoutByteOrderMark(bytes);
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (!root) {
        refuse(problem, u"the property list does not parse"_s);
        return std::nullopt;
    }
    // The XML prologue and the list's own lines.
    return PropertyList(root, add(measured->text, 256));
}

std::optional<QByteArray> PropertyList::toXml(qint64 limit) const
{
    // Measured before: the text is never written when it could be too large.
    if (textBound > limit) {
        return std::nullopt;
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
