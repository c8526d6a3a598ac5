/*
 * Builds property lists by hand to test readers. arrayObject encodes one array object. binaryOf
 * lays the objects out behind the "bplist00" header and appends the offset table and trailer. The
 * nested, shared, cyclic and string makers link arrays through object indices, so a few bytes
 * describe deep, huge or endless structures.
 */
#include "HostilePlist.h"

namespace HostilePlist {

namespace {

// Writes the low `size` bytes of `value`, most significant first, and drops higher bytes:
// bigEndian(0x0102, 4) gives 00 00 01 02, and with size 1 it gives 02.
QByteArray bigEndian(quint64 value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8) {
        bytes[i] = static_cast<char>(value & 0xFF);
    }
    return bytes;
}

const QByteArray integerObject("\x10\x01", 2);

} // namespace

QByteArray arrayObject(const QList<quint32>& references)
{
    QByteArray object;
    // Counts up to 14 fit in the marker's low four bits. From 15 on, those bits are all ones and
    // the count follows as 0x12 and four bytes.
    if (references.size() < 15) {
        object.append(static_cast<char>(0xA0 | references.size()));
    } else {
        object.append('\xAF');
        object.append('\x12');
        object.append(bigEndian(quint64(references.size()), 4));
    }
    for (const quint32 reference : references) {
        object.append(bigEndian(reference, 4));
    }
    return object;
}

QByteArray binaryOf(const QList<QByteArray>& objects, quint64 root)
{
    QByteArray list("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.append(quint64(list.size()));
        list.append(object);
    }
    const quint64 table = quint64(list.size());
    for (const quint64 offset : offsets) {
        list.append(bigEndian(offset, 8));
    }
    // The trailer is 32 bytes: six zero bytes, the two widths, then object count, root index and
    // table offset, eight bytes each.
    list.append(QByteArray(6, '\0'));
    list.append('\x08'); // offsets: 8 bytes
    list.append('\x04'); // references: 4 bytes
    list.append(bigEndian(quint64(objects.size()), 8));
    list.append(bigEndian(root, 8));
    list.append(bigEndian(table, 8));
    return list;
}

QByteArray nestedXml(int depth)
{
    QByteArray text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                    "version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                    "<string>com.example.deep</string><key>Deep</key>");
    text.reserve(text.size() + qsizetype(depth) * 15 + 32);
    for (int i = 0; i < depth; ++i) {
        text.append("<array>");
    }
    for (int i = 0; i < depth; ++i) {
        text.append("</array>");
    }
    text.append("</dict></plist>\n");
    return text;
}

QByteArray nestedBinary(int depth)
{
    QList<QByteArray> objects;
    // Object i refers to i + 1, so depth 3 gives arrays 0 and 1 and the integer at 2; depth 1 or
    // less leaves only the integer.
    for (int i = 0; i + 1 < depth; ++i) {
        objects.append(arrayObject({quint32(i + 1)}));
    }
    objects.append(integerObject);
    return binaryOf(objects);
}

QByteArray sharedBinary(int levels)
{
    QList<QByteArray> objects;
    for (int i = 0; i < levels; ++i) {
        // Both references name the next object, so 3 levels reach the integer through 2 × 2 × 2 =
        // 8 paths.
        objects.append(arrayObject({quint32(i + 1), quint32(i + 1)}));
    }
    objects.append(integerObject);
    return binaryOf(objects);
}

QByteArray sharedString(int size, int references)
{
    QByteArray string;
    string.append('\x5F');
    string.append('\x12');
    string.append(bigEndian(quint64(size), 4));
    string.append(QByteArray(size, 'S'));
    return binaryOf({arrayObject(QList<quint32>(references, 1)), string});
}

QByteArray cyclicBinary()
{
    return binaryOf({arrayObject({0})});
}

} // namespace HostilePlist
