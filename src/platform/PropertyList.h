#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

// Property lists, XML or binary, read with libplist but never handed to it unchecked. libplist
// recurses over the tree (binary parsing, freeing, conversion to XML), so a list nested a few
// thousand levels deep ends the process on a thread's stack; and a binary list may reference one
// object from many places, which libplist copies each time, so a few hundred bytes can stand for
// billions of nodes. Every list is first measured by a pass over its bytes that does not recurse:
// XML by its tags, binary by a walk over its object graph that visits each object once. A list
// deeper than maximumDepth, larger than maximumNodes once expanded, with a cycle, or in any other
// form is refused with a reason.
class PropertyList {
public:
    // Far above any real list: Info.plist files and launch agents nest a handful of levels.
    static constexpr int maximumDepth = 256;
    static constexpr qint64 maximumNodes = 50'000;

    struct Free {
        void operator()(void* node) const;
    };
    // A parsed tree (a plist_t), freed with it.
    using Tree = std::unique_ptr<void, Free>;

    // Whether libplist may be given `bytes`; the reason in `problem` when not.
    static bool isWithinBounds(QByteArrayView bytes, QString* problem = nullptr);
    // The tree, or nothing (and why) when the list is refused or does not parse.
    static Tree parse(QByteArrayView bytes, QString* problem = nullptr);
    // A parsed tree as XML text; nothing when that text would be larger than `limit` bytes.
    static std::optional<QByteArray> toXml(const Tree& tree, qsizetype limit = defaultTextLimit);
    static constexpr qsizetype defaultTextLimit = qsizetype(16) << 20;
    // Whether `bytes` are a binary property list (by its signature).
    static bool isBinary(QByteArrayView bytes);
};
