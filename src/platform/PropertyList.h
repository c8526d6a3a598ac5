#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

// A property list, XML or binary, read with libplist but never handed to it unchecked. libplist
// recurses over the tree (binary parsing, freeing, conversion to XML), so a list nested a few
// thousand levels deep ends the process on a thread's stack; and a binary list may refer to one
// object from many places, which libplist copies each time, so a few hundred bytes can stand
// for billions of values. Every list is first measured by a pass over its bytes that does not
// recurse: XML by its tags, binary by a walk over its object graph that visits each object once.
// A list deeper than maximumDepth, of more than maximumNodes values once expanded, with a cycle,
// or in any other form is refused with a reason. The pass also bounds the XML text the list
// turns into, so that text is never written when it would be too large.
class PropertyList {
public:
    // Far above any real list: Info.plist files and launch agents nest a handful of levels and
    // hold hundreds of values.
    static constexpr int maximumDepth = 256;
    static constexpr qint64 maximumNodes = 50'000;
    static constexpr qint64 defaultTextLimit = qint64(16) << 20;

    // Whether libplist may be given `bytes`; the reason in `problem` when not.
    static bool isWithinBounds(QByteArrayView bytes, QString* problem = nullptr);
    // The list, or nothing (and why) when it is refused or does not parse.
    static std::optional<PropertyList> parse(QByteArrayView bytes, QString* problem = nullptr);
    // Whether `bytes` are a binary property list (by its signature).
    static bool isBinary(QByteArrayView bytes);

    // The root value (a plist_t), owned by this list. Never read a dictionary's keys through
    // plist_get_key_val (nor plist_dict_next_item with a key): Debian's libplist asserts there on
    // a key that holds a NUL byte, which ends the process; look values up by key instead.
    void* root() const { return tree.get(); }
    // The list as XML text; nothing when that text could be larger than `limit` bytes.
    std::optional<QByteArray> toXml(qint64 limit = defaultTextLimit) const;

private:
    struct Free {
        void operator()(void* node) const;
    };
    PropertyList(void* root, qint64 textBound);

    std::unique_ptr<void, Free> tree;
    // The most the XML text of the list can take, from the measuring pass.
    qint64 textBound;
};
