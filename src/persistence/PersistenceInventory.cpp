/*
 * Lists what can start programs on a scanned system: launch agents and daemons, startup items,
 * kernel and system extensions, and an account's login items. items walks the fixed folders, and
 * itemsIn or loginItemsIn turns each entry into a PersistentItem through itemAt, readLaunchList or
 * readBundle, then readProgram. Paths are kept as the scanned system names them and are mapped
 * onto disk only through locations.underRoot. Every failure goes into the item's problem field,
 * and a set problem stops the later steps, so an item is always returned even when nothing could
 * be read.
 */
#include "persistence/PersistenceInventory.h"

#include "base/FileContent.h"
#include "platform/InfoPlist.h"
#include "persistence/LoginItemsFile.h"
#include "platform/PropertyList.h"
#include "platform/ScannedTree.h"

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Far above any real launch list (a few kilobytes).
constexpr qsizetype maximumListSize = qsizetype(1) << 20;

// itemsIn and itemAt compare against these strings to choose how an entry is read.
const QString launchAgent = u"launch agent"_s;
const QString launchDaemon = u"launch daemon"_s;
const QString startupItem = u"startup item"_s;
const QString kernelExtension = u"kernel extension"_s;
const QString systemExtension = u"system extension"_s;
const QString loginItem = u"login item"_s;
// The file in which the system keeps an account's login items, in their folder.
const QString loginItemsName = u"backgrounditems.btm"_s;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Gives "" for a missing node or one that is not a string.
QString stringOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING) {
        return QString();
    }
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, static_cast<qsizetype>(length)) : QString();
}

// A true boolean, or a dictionary of conditions (KeepAlive's other form): it may run.
bool isOn(plist_t node)
{
    if (!node) {
        return false;
    }
    if (plist_get_node_type(node) == PLIST_DICT) {
        return true;
    }
    // Any other type leaves the value at 0, so an integer or a string counts as off.
    uint8_t value = 0;
    if (plist_get_node_type(node) == PLIST_BOOLEAN) {
        plist_get_bool_val(node, &value);
    }
    return value != 0;
}

QStringList stringsOf(plist_t node)
{
    QStringList strings;
    if (!node || plist_get_node_type(node) != PLIST_ARRAY) {
        return strings;
    }
    // Empty strings are dropped, so entry 0 of the result is the first non-empty one.
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        if (const QString text = stringOf(plist_array_get_item(node, i)); !text.isEmpty()) {
            strings.append(text);
        }
    }
    return strings;
}

// Why a path of the scanned system is not followed (it is not absolute, or climbs with ".." or
// "."), "" when it may be.
QString climbProblem(const QString& path, const QString& what)
{
    if (!path.startsWith(u'/')) {
        return u"%1 is not absolute"_s.arg(what);
    }
    // "/a/../b" splits into "", "a", "..", "b" and is refused; "/a//b" only adds an empty piece
    // and passes.
    const QStringList pieces = path.split(u'/');
    if (pieces.contains(u".."_s) || pieces.contains(u"."_s)) {
        return u"%1 climbs with \"..\" or \".\": not followed"_s.arg(what);
    }
    return QString();
}

// The names of a folder of the tree, sorted, hidden ones left out; nothing when it is not there.
QStringList sortedNames(const ScannedTree& tree, const QString& folder)
{
    // A folder that is missing gives an empty list through value_or.
    QStringList names = tree.names(folder).value_or(QStringList());
    names.removeIf([](const QString& name) { return name.startsWith(u'.'); });
    // Sorting keeps the order of the items the same from one scan to the next.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

QString PersistentItem::signerText() const
{
    return signature.describe();
}

QString PersistentItem::announcement() const
{
    // The label is used, or the file when there is no label, e.g. "New launch agent: com.x:
    // /usr/bin/x (…)".
    return u"New %1: %2: %3 (%4)"_s.arg(kind, label.isEmpty() ? file : label,
                                        program.isEmpty() ? u"no program"_s : program, signerText());
}

QString PersistentItem::alertText() const
{
    QString signer = u"signed by "_s + signerText();
    // The first case that applies wins: a recorded problem, then unsigned, then a broken
    // signature, then ad hoc.
    if (!problem.isEmpty()) {
        signer = problem;
    } else if (!signature.isSigned) {
        signer = u"not signed"_s;
    } else if (!signature.valid) {
        signer = u"its signature is broken"_s;
    } else if (signature.adhoc) {
        signer = u"signed ad hoc, by no one"_s;
    }
    const QString name = label.isEmpty() ? file : label;
    // With no program, the text names only the kind and the item.
    return program.isEmpty() ? u"New %1: %2"_s.arg(kind, name)
                             : u"New %1: %2 — runs %3, %4"_s.arg(kind, name, program, signer);
}

void PersistentItem::flagIfNamed(const QStringList& detected)
{
    const auto isInside = [](const QString& path, const QString& named) {
        // "/a/b" counts as inside "/a", but "/a/bc" does not.
        return !path.isEmpty() && (path == named || path.startsWith(named + u'/'));
    };
    for (const QString& named : detected) {
        // flagged only ever turns on here and is never cleared.
        flagged = flagged || isInside(file, named) || isInside(program, named);
    }
}

PersistenceInventory::PersistenceInventory(SystemLocations locations)
    : locations(std::move(locations))
{}

QList<PersistenceInventory::Folder> PersistenceInventory::folders() const
{
    // The order here is the order in which items returns the items.
    return {{launchAgent, locations.realHome() + u"/Library/LaunchAgents"_s},
            {launchAgent, u"/Library/LaunchAgents"_s},
            {launchDaemon, u"/Library/LaunchDaemons"_s},
            {startupItem, u"/Library/StartupItems"_s},
            {kernelExtension, u"/Library/Extensions"_s},
            {systemExtension, u"/Library/SystemExtensions"_s},
            {loginItem, locations.realHome() + u"/Library/Application Support/com.apple.backgroundtaskmanagementagent"_s}};
}

QList<PersistentItem> PersistenceInventory::items(const CancellationToken* cancel) const
{
    QList<PersistentItem> items;
    for (const Folder& folder : folders()) {
        items += itemsIn(folder, cancel);
    }
    return items;
}

QList<PersistentItem> PersistenceInventory::itemsIn(const Folder& folder, const CancellationToken* cancel) const
{
    // Login items come from one file in that folder, not from a listing of it.
    if (folder.kind == loginItem) {
        return loginItemsIn(folder);
    }
    const ScannedTree tree(locations.root());
    QList<PersistentItem> items;
    for (const QString& name : sortedNames(tree, locations.underRoot(folder.path))) {
        // A cancel returns the items found so far.
        if (cancel && cancel->isCancelled()) {
            return items;
        }
        const QString file = folder.path + u'/' + name;
        // A system extension sits one level deeper, so only ".systemextension" names inside each
        // folder count.
        if (folder.kind == systemExtension) {
            // Each extension sits in a folder of its own.
            for (const QString& inner : sortedNames(tree, locations.underRoot(file))) {
                if (inner.endsWith(u".systemextension"_s)) {
                    items.append(itemAt(folder.kind, file + u'/' + inner));
                }
            }
        } else if (folder.kind != kernelExtension || name.endsWith(u".kext"_s)) {
            items.append(itemAt(folder.kind, file));
        }
    }
    return items;
}

PersistentItem PersistenceInventory::itemAt(const QString& kind, const QString& file) const
{
    PersistentItem item;
    item.kind = kind;
    item.file = file;
    if (kind == launchAgent || kind == launchDaemon) {
        readLaunchList(item);
    } else if (kind == startupItem) {
        // e.g. "/Library/StartupItems/Foo" gets the label "Foo" and the program
        // "/Library/StartupItems/Foo/Foo".
        item.label = file.mid(file.lastIndexOf(u'/') + 1);
        item.program = file + u'/' + item.label;
        item.runAtLoad = true;
    } else {
        // Kernel and system extensions are read as bundles, with their executable under
        // Contents/MacOS.
        readBundle(item, u"/Contents/MacOS/"_s);
    }
    // The program is only looked at when the steps before it left no problem.
    if (item.problem.isEmpty()) {
        readProgram(item);
    }
    return item;
}

std::optional<QByteArray> PersistenceInventory::readList(const QString& file, QString* problem, int* error) const
{
    // A list is never reached through a link, nor read from a pipe.
    const ScannedTree tree(locations.root());
    int openError = 0;
    const FileDescriptor opened = tree.open(locations.underRoot(file), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, &openError);
    // The open error is handed back even on success, as 0, so loginItemsIn can tell a missing file
    // apart.
    if (error) {
        *error = openError;
    }
    struct stat status {};
    if (!opened.isOpen()) {
        *problem = openError == ELOOP ? u"a symbolic link, not followed"_s : u"cannot be opened: "_s + errorText(openError);
        return std::nullopt;
    }
    // fstat on the opened descriptor checks the very file that was opened, not the path again.
    if (::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        *problem = u"not a regular file"_s;
        return std::nullopt;
    }
    // 1 << 20 is 1,048,576 bytes; the size is checked before reading, and the read is capped at
    // the same limit.
    if (status.st_size > maximumListSize) {
        *problem = u"larger than 1 MB"_s;
        return std::nullopt;
    }
    QString unread;
    std::optional<QByteArray> bytes = FileContent::readStream(opened.get(), file, &unread, maximumListSize);
    if (!bytes) {
        *problem = u"cannot be read: "_s + unread;
    }
    return bytes;
}

void PersistenceInventory::readLaunchList(PersistentItem& item) const
{
    if (const std::optional<QByteArray> bytes = readList(item.file, &item.problem)) {
        parseLaunchList(*bytes, item);
    }
}

QList<PersistentItem> PersistenceInventory::loginItemsIn(const Folder& folder) const
{
    // Stands for the file itself and is returned only when the file cannot be used.
    PersistentItem list;
    list.kind = loginItem;
    list.file = folder.path + u'/' + loginItemsName;
    int error = 0;
    const std::optional<QByteArray> bytes = readList(list.file, &list.problem, &error);
    if (!bytes) {
        // No file, no login items; any other failure is said.
        return error == ENOENT ? QList<PersistentItem>() : QList<PersistentItem>{list};
    }
    QString why;
    // Refused as a whole when the bytes are not a keyed archive; each entry's own problems are
    // kept per entry.
    const std::optional<QList<LoginItemsFile::Entry>> entries = LoginItemsFile::parse(*bytes, &why);
    if (!entries) {
        list.problem = u"the login items cannot be read: "_s + why;
        return {list};
    }
    QList<PersistentItem> items;
    for (const LoginItemsFile::Entry& entry : *entries) {
        PersistentItem item;
        item.kind = loginItem;
        item.label = entry.name;
        item.runAtLoad = true;
        // When no path could be read, the item points at the login items file instead.
        item.file = entry.path.isEmpty() ? list.file : entry.path;
        // A bookmark problem comes first; otherwise an empty or relative path is refused as not
        // absolute.
        item.problem = entry.problem.isEmpty() ? climbProblem(entry.path, u"the path"_s)
                                               : u"its bookmark cannot be read: "_s + entry.problem;
        // The path is checked in the scanned tree, under its root.
        if (item.problem.isEmpty() && !ScannedTree(locations.root()).status(locations.underRoot(entry.path)).exists) {
            item.problem = u"what it opens is not there"_s;
        }
        if (item.problem.isEmpty()) {
            if (entry.path.endsWith(u".app"_s)) {
                readBundle(item, u"/Contents/MacOS/"_s);
                // readBundle sets the label to the bundle identifier; the entry's name replaces it
                // when it has one.
                item.label = entry.name.isEmpty() ? item.label : entry.name;
            } else {
                // Anything that is not an app bundle is taken to be the program itself.
                item.program = entry.path;
            }
        }
        if (item.problem.isEmpty()) {
            readProgram(item);
        }
        items.append(item);
    }
    return items;
}

void PersistenceInventory::parseLaunchList(QByteArrayView bytes, PersistentItem& item)
{
    QString why;
    const std::optional<PropertyList> list =
        bytes.size() <= maximumListSize ? PropertyList::parse(bytes, &why) : std::nullopt;
    const plist_t root = list ? static_cast<plist_t>(list->root()) : nullptr;
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        item.problem = u"not a property list"_s + (why.isEmpty() ? QString() : u": "_s + why);
        return;
    }
    item.label = stringOf(plist_dict_get_item(root, "Label"));
    item.program = stringOf(plist_dict_get_item(root, "Program"));
    if (item.program.isEmpty()) {
        // With no Program key, the first non-empty string of ProgramArguments is the program.
        item.program = stringsOf(plist_dict_get_item(root, "ProgramArguments")).value(0);
    }
    item.runAtLoad = isOn(plist_dict_get_item(root, "RunAtLoad"));
    item.keepAlive = isOn(plist_dict_get_item(root, "KeepAlive"));
    if (const plist_t interval = plist_dict_get_item(root, "StartInterval");
        interval && plist_get_node_type(interval) == PLIST_UINT) {
        uint64_t seconds = 0;
        plist_get_uint_val(interval, &seconds);
        // Clamped to 2^62 so the conversion to qint64 can never turn negative.
        item.startInterval = qint64(std::min<uint64_t>(seconds, uint64_t(1) << 62));
    }
    item.watchPaths = stringsOf(plist_dict_get_item(root, "WatchPaths"));
}

void PersistenceInventory::readBundle(PersistentItem& item, const QString& executableFolder) const
{
    const ScannedTree tree(locations.root());
    QString why;
    const std::optional<QByteArray> bytes = InfoPlist::bytesOf(tree, locations.underRoot(item.file), &why);
    const std::optional<InfoPlist> info = bytes ? InfoPlist::parse(*bytes, &why) : std::nullopt;
    if (!info) {
        // Without a reason from InfoPlist, the problem falls back to saying there is no
        // Info.plist.
        item.problem = why.isEmpty() ? u"it has no Info.plist"_s : why;
        return;
    }
    item.label = info->bundleIdentifier();
    const QString executable = info->executableName();
    if (!executable.isEmpty()) {
        // e.g. "/Library/Extensions/X.kext" with the executable "X" gives
        // "/Library/Extensions/X.kext/Contents/MacOS/X".
        item.program = item.file + executableFolder + executable;
    }
}

void PersistenceInventory::readProgram(PersistentItem& item) const
{
    // Nothing to resolve or check, so the signature stays at its default.
    if (item.program.isEmpty()) {
        return;
    }
    const ScannedTree tree(locations.root());
    // "." and ".." hold no '/', but they are excluded here so climbProblem refuses them below.
    if (!item.program.contains(u'/') && item.program != u"."_s && item.program != u".."_s) {
        // A bare name: launchd runs it from its default search path, and so it is looked for
        // there, in the scanned system.
        for (const QString& folder : {u"/usr/bin"_s, u"/bin"_s, u"/usr/sbin"_s, u"/sbin"_s}) {
            if (tree.status(locations.underRoot(folder + u'/' + item.program)).exists) {
                item.note = u"\"%1\" found on launchd's search path"_s.arg(item.program);
                item.program = folder + u'/' + item.program;
                break;
            }
        }
        // note is set only by the loop above, so an empty note means no folder held the name.
        if (item.note.isEmpty()) {
            item.problem = u"the program \"%1\" is not on launchd's search path (/usr/bin:/bin:/usr/sbin:/sbin)"_s.arg(
                item.program);
            return;
        }
    }
    // A resolved bare name and any given path both go through the same absolute and climb check.
    item.problem = climbProblem(item.program, u"the program path"_s);
    if (!item.problem.isEmpty()) {
        return;
    }
    const QString onDisk = locations.underRoot(item.program);
    int error = 0;
    // Opened without following links, so a link or a missing file is reported before any signature
    // is read.
    const FileDescriptor program = tree.open(onDisk, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, &error);
    if (!program.isOpen()) {
        item.problem = error == ELOOP     ? u"the program is a symbolic link, not followed"_s
                       : error == ENOENT ? u"the program is not there"_s
                                         : u"the program cannot be opened: "_s + errorText(error);
        return;
    }
    // The signature is read from the path on disk, inside the scanned tree.
    item.signature = CodeSignature::identityOf(tree, onDisk);
}
