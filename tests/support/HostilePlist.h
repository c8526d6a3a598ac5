#pragma once

#include <QByteArray>
#include <QList>

// Property lists made to break a reader: nested far deeper than any real one, objects shared so
// that a few hundred bytes stand for billions of values, a list that holds itself.
namespace HostilePlist {

// An XML list whose dictionary holds `depth` arrays, each inside the one before.
QByteArray nestedXml(int depth);
// A binary list of `depth` arrays, each holding the next, the last one an integer.
QByteArray nestedBinary(int depth);
// A binary list of `levels` arrays, each holding the next one twice: 2^levels values once copied.
QByteArray sharedBinary(int levels);
// A binary list whose only array holds itself.
QByteArray cyclicBinary();
// A binary list whose array refers `references` times to one string of `size` bytes.
QByteArray sharedString(int size, int references);

// A binary list of the given objects (each its marker and contents; references 4 bytes wide).
QByteArray binaryOf(const QList<QByteArray>& objects, quint64 root = 0);
// An array object referring to `references`.
QByteArray arrayObject(const QList<quint32>& references);

} // namespace HostilePlist
