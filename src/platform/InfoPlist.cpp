/*
 * Reads a bundle's Info.plist and looks up its values. bytesOf fetches the file through the
 * scanned tree, checking type and size before reading. parse turns the bytes into a PropertyList
 * whose root must be a dictionary, and the accessors read top-level string values from that
 * dictionary. The parsed tree sits behind a private struct so libplist stays out of the header;
 * declaring only the move operations makes InfoPlist move-only.
 */
#include "platform/InfoPlist.h"

#include "base/FileContent.h"
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

struct InfoPlist::Tree {
    PropertyList list;
};

InfoPlist::InfoPlist(std::unique_ptr<Tree> tree)
    : tree(std::move(tree))
{}

InfoPlist::~InfoPlist() = default;
InfoPlist::InfoPlist(InfoPlist&&) noexcept = default;
InfoPlist& InfoPlist::operator=(InfoPlist&&) noexcept = default;

std::optional<InfoPlist> InfoPlist::parse(const QByteArray& bytes, QString* problem)
{
    // The size is checked first, so oversized input never reaches the parser.
    if (bytes.size() > maximumSize) {
        if (problem) {
            *problem = u"the Info.plist is larger than 4 MB"_s;
        }
        return std::nullopt;
    }
    std::optional<PropertyList> list = PropertyList::parse(bytes, problem);
    if (!list) {
        return std::nullopt;
    }
    if (plist_get_node_type(static_cast<plist_t>(list->root())) != PLIST_DICT) {
        if (problem) {
            *problem = u"the Info.plist holds no dictionary"_s;
        }
        return std::nullopt;
    }
    return InfoPlist(std::make_unique<Tree>(Tree{std::move(*list)}));
}

std::optional<QByteArray> InfoPlist::bytesOf(const ScannedTree& tree, const QString& bundle, QString* problem)
{
    const auto fail = [problem](const QString& why) -> std::optional<QByteArray> {
        if (problem) {
            *problem = why;
        }
        return std::nullopt;
    };
    // Bounded: a hostile bundle cannot make a reader go on without end.
    int error = 0;
    // O_NONBLOCK keeps the open from waiting when a FIFO sits at that name; the fstat below then
    // refuses it.
    const FileDescriptor file = tree.open(bundle + u"/Contents/Info.plist"_s, O_RDONLY | O_NONBLOCK, &error);
    if (!file.isOpen()) {
        // A missing file, or a Contents that is no folder, gives an empty problem: the bundle
        // simply has none.
        return fail(error == ENOENT || error == ENOTDIR ? QString()
                                                        : u"its Info.plist cannot be opened: "_s +
                                                              QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return fail(u"its Info.plist is not a regular file"_s);
    }
    // A quick refusal by size; the limit given to readStream still bounds the read if the file
    // grows after fstat.
    if (status.st_size > maximumSize) {
        return fail(u"its Info.plist is larger than 4 MB"_s);
    }
    QString unread;
    // readStream's own reason in unread is dropped for a fixed message.
    std::optional<QByteArray> bytes = FileContent::readStream(file.get(), bundle, &unread, maximumSize);
    return bytes ? bytes : fail(u"its Info.plist cannot be read"_s);
}

QString InfoPlist::string(const char* key) const
{
    const plist_t node = plist_dict_get_item(static_cast<plist_t>(tree->list.root()), key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) {
        return QString();
    }
    uint64_t length = 0;
    // The stored length is used instead of looking for a terminator.
    const char* text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, static_cast<qsizetype>(length)) : QString();
}

QString InfoPlist::executableName() const
{
    const QString executable = string("CFBundleExecutable");
    // An empty or non-string CFBundleExecutable falls back to NSExecutable.
    return executable.isEmpty() ? string("NSExecutable") : executable;
}
