#include "platform/InfoPlist.h"

#include "base/FileContent.h"

#include <plist/plist.h>

#include <fcntl.h>
#include <sys/stat.h>

struct InfoPlist::Tree {
    explicit Tree(plist_t root)
        : root(root)
    {}
    ~Tree() { plist_free(root); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    plist_t root;
};

InfoPlist::InfoPlist(std::unique_ptr<Tree> tree)
    : tree(std::move(tree))
{}

InfoPlist::~InfoPlist() = default;
InfoPlist::InfoPlist(InfoPlist&&) noexcept = default;
InfoPlist& InfoPlist::operator=(InfoPlist&&) noexcept = default;

std::optional<InfoPlist> InfoPlist::parse(const QByteArray& bytes)
{
    QByteArrayView data(bytes);
    // libplist does not take a UTF-8 byte order mark before the XML; macOS does.
    if (data.startsWith("\xEF\xBB\xBF")) {
        data = data.sliced(3);
    }
    if (data.size() < 8 || data.size() > maximumSize) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (!root) {
        return std::nullopt;
    }
    auto tree = std::make_unique<Tree>(root);
    if (plist_get_node_type(root) != PLIST_DICT) {
        return std::nullopt;
    }
    return InfoPlist(std::move(tree));
}

std::optional<QByteArray> InfoPlist::bytesOf(const ScannedTree& tree, const QString& bundle)
{
    // Bounded: a hostile bundle cannot make a reader go on without end.
    const FileDescriptor file = tree.open(bundle + QStringLiteral("/Contents/Info.plist"), O_RDONLY | O_NONBLOCK);
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumSize) {
        return std::nullopt;
    }
    QString problem;
    return FileContent::readStream(file.get(), bundle, &problem, maximumSize);
}

QString InfoPlist::string(const char* key) const
{
    const plist_t node = plist_dict_get_item(tree->root, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) {
        return QString();
    }
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, static_cast<qsizetype>(length)) : QString();
}

QString InfoPlist::executableName() const
{
    const QString executable = string("CFBundleExecutable");
    return executable.isEmpty() ? string("NSExecutable") : executable;
}
