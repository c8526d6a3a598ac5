/*
 * Confines every path operation to one root folder: a path is checked against the root text,
 * turned into a byte path relative to it, and opened either by KernelPaths::openInRoot or by a
 * walk that follows links one name at a time. The root descriptor opened in the constructor is the
 * shared state every open starts from. status, names, search, resolvedPath and the listing walk
 * all go through open, so each keeps the same confinement. The walk holds one open folder per
 * level and passes each entry that is not a folder to a callback, from which filesBelow and
 * countFilesBelow build their results.
 */
#include "platform/ScannedTree.h"

#include "base/PathText.h"
#include "platform/FolderEntries.h"
#include "platform/KernelPaths.h"

#include <QDir>
#include <QList>

#include <cerrno>
#include <climits>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Symbolic links followed while resolving one path, as the kernel allows.
constexpr int maximumLinks = 40;

} // namespace

// Splits on '/' and keeps only non-empty pieces, so repeated, leading and trailing slashes vanish:
// "/a//b/" gives ["a", "b"], and "/" gives an empty list. "." and ".." are kept for the caller to
// handle.
QList<QByteArray> ScannedTree::componentsOf(const QByteArray& path)
{
    QList<QByteArray> components;
    for (const QByteArray& piece : path.split('/')) {
        if (!piece.isEmpty()) {
            components.append(piece);
        }
    }
    return components;
}

ScannedTree::ScannedTree(const QString& root, Resolution resolution)
    : rootPath(root.isEmpty() ? u"/"_s : root)
    , resolution(resolution)
{
    // The root text loses trailing slashes so contains and systemPath can compare against it
    // directly: "/srv/x//" becomes "/srv/x", while "/" keeps its single slash.
    while (rootPath.size() > 1 && rootPath.endsWith(u'/')) {
        rootPath.chop(1);
    }
    // If this fails, rootFolder stays not open, and open then fails every path with ENOENT.
    rootFolder.reset(::open(PathText::toNative(rootPath).constData(), KernelPaths::referenceOnly | O_DIRECTORY | O_CLOEXEC));
}

bool ScannedTree::contains(const QString& path) const
{
    // With root "/", every absolute path is inside.
    if (rootPath == u"/"_s) {
        return path.startsWith(u'/');
    }
    // The character right after the root prefix must be '/': with root "/srv/x", "/srv/x/a" is
    // inside and "/srv/xy" is not. path.at is reached only when path is longer than rootPath,
    // since equal text returns first.
    return path == rootPath || (path.startsWith(rootPath) && path.at(rootPath.size()) == u'/');
}

// Expects a path inside the root and strips the root prefix: root "/srv/x" and "/srv/x/etc/a" give
// "/etc/a".
QString ScannedTree::systemPath(const QString& path) const
{
    if (rootPath == u"/"_s) {
        return path;
    }
    const QString inside = path.mid(rootPath.size());
    return inside.isEmpty() ? u"/"_s : inside;
}

QString ScannedTree::normalised(const QString& path) const
{
    if (!contains(path)) {
        return QString();
    }
    const QString inside = systemPath(path);
    const QStringList pieces = inside.split(u'/');
    // A path without "." or ".." is returned unchanged, doubled or trailing slashes included.
    if (!pieces.contains(u"."_s) && !pieces.contains(u".."_s)) {
        return path;
    }
    QStringList kept;
    for (const QString& piece : pieces) {
        if (piece.isEmpty() || piece == u"."_s) {
            continue;
        }
        // ".." drops the last kept name, and at the top it is ignored, so the result never climbs
        // above the root: root "/srv/x" and "/srv/x/a/../../b" give "/srv/x/b".
        if (piece == u".."_s) {
            if (!kept.isEmpty()) {
                kept.removeLast();
            }
            continue;
        }
        kept.append(piece);
    }
    const QString clean = u"/"_s + kept.join(u'/');
    if (rootPath == u"/"_s) {
        return clean;
    }
    // An empty result maps back to the bare root path rather than the root followed by "/".
    return clean == u"/"_s ? rootPath : rootPath + clean;
}

FileDescriptor ScannedTree::open(const QString& path, int flags, int* error) const
{
    // Every failure goes through here; the error number is stored only when the caller gave
    // somewhere to put it.
    const auto fail = [&](int number) {
        if (error) {
            *error = number;
        }
        return FileDescriptor();
    };
    if (!rootFolder.isOpen()) {
        return fail(ENOENT);
    }
    if (!contains(path)) {
        // EXDEV marks a path outside the root, as distinct from ENOENT for a root that could not
        // be opened.
        return fail(EXDEV);
    }
    QByteArray relative = PathText::toNative(systemPath(path));
    // Resolution under the root takes a relative path, so leading slashes go, and the root itself
    // becomes ".".
    while (relative.startsWith('/')) {
        relative.remove(0, 1);
    }
    if (relative.isEmpty()) {
        relative = ".";
    }
    // openat2 refuses flags that mean nothing with O_PATH.
    flags |= O_CLOEXEC | ((flags & KernelPaths::referenceOnly) ? 0 : O_NOCTTY);
    if (resolution == Resolution::Kernel) {
        if (const int fd = KernelPaths::openInRoot(rootFolder.get(), relative, flags); fd >= 0) {
            return FileDescriptor(fd);
        }
        // The kernel could not do it here: resolve by hand.
        if (errno != ENOSYS && errno != EPERM && errno != ENAMETOOLONG && errno != EAGAIN) {
            // Any other kernel error is final (ENOENT for a missing file, for instance). Only
            // ENOSYS, EPERM, ENAMETOOLONG and EAGAIN fall through to the walk by hand.
            return fail(errno);
        }
    }
    // Reached for Resolution::ByHand, or after one of the fallback errors above, with the same
    // relative path.
    return openByHand(relative, flags, error);
}

FileDescriptor ScannedTree::openByHand(const QByteArray& relative, int flags, int* error) const
{
    const auto fail = [&](int number) {
        if (error) {
            *error = number;
        }
        return FileDescriptor();
    };
    // The folders entered below the root; ".." leaves the last, never the root.
    std::vector<FileDescriptor> entered;
    // The folder the next name is opened in: the deepest folder entered, or the root when none has
    // been.
    const auto current = [&] { return entered.empty() ? rootFolder.get() : entered.back().get(); };
    const QList<QByteArray> initial = componentsOf(relative);
    // A deque, because a link's target is spliced in front of the names still waiting.
    std::deque<QByteArray> pending(initial.cbegin(), initial.cend());
    int links = 0;
    while (!pending.empty()) {
        // Copied, not referenced, since pop_front destroys the element.
        const QByteArray name = pending.front();
        pending.pop_front();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            if (!entered.empty()) {
                entered.pop_back();
            }
            continue;
        }
        if (name.size() > NAME_MAX) {
            return fail(ENAMETOOLONG);
        }
        // Each name is opened as a reference without following, so a link is seen as itself and is
        // resolved here rather than by the kernel from wherever it points.
        FileDescriptor step(::openat(current(), name.constData(), KernelPaths::referenceOnly | O_NOFOLLOW | O_CLOEXEC));
        if (!step.isOpen()) {
            return fail(errno);
        }
        struct stat status {};
        if (::fstat(step.get(), &status) != 0) {
            return fail(errno);
        }
        if (S_ISLNK(status.st_mode)) {
            // Counts every link met while resolving this path; the 41st gives ELOOP.
            if (++links > maximumLinks) {
                return fail(ELOOP);
            }
            QByteArray target(PATH_MAX, '\0');
            // readlinkat with an empty name reads the link that step itself refers to; length is
            // the number of bytes written.
            const ssize_t length = ::readlinkat(step.get(), "", target.data(), static_cast<size_t>(target.size()));
            if (length < 0) {
                return fail(errno);
            }
            target.truncate(length);
            // An absolute link starts again from the root of the scanned system.
            if (target.startsWith('/')) {
                // A relative target resolves from the folder that holds the link, since step was
                // never pushed. At /a, a link "b" to "../c" followed by a remaining "e" leaves
                // "..", "c", "e" pending.
                entered.clear();
            }
            const QList<QByteArray> spliced = componentsOf(target);
            pending.insert(pending.begin(), spliced.cbegin(), spliced.cend());
            continue;
        }
        // Any name with more to follow must be a folder, and it becomes the new current folder.
        if (!pending.empty()) {
            if (!S_ISDIR(status.st_mode)) {
                return fail(ENOTDIR);
            }
            entered.push_back(std::move(step));
            continue;
        }
        // The last name: opened for what the caller asked, never through a link swapped in since.
        const int fd = ::openat(current(), name.constData(), flags | O_NOFOLLOW);
        return fd >= 0 ? FileDescriptor(fd) : fail(errno);
    }
    // Nothing but the folder reached so far ("", "." or a path ending in "..").
    const int fd = ::openat(current(), ".", flags);
    return fd >= 0 ? FileDescriptor(fd) : fail(errno);
}

ScannedTree::Status ScannedTree::status(const QString& path) const
{
    Status result;
    // A reference-only open, so status also works on items the process could not read. When it
    // fails, open has already put its error number in result.error, and exists stays false.
    const FileDescriptor fd = open(path, KernelPaths::referenceOnly, &result.error);
    struct stat status {};
    if (!fd.isOpen()) {
        return result;
    }
    if (::fstat(fd.get(), &status) != 0) {
        result.error = errno;
        return result;
    }
    result.exists = true;
    result.isDirectory = S_ISDIR(status.st_mode);
    result.isRegular = S_ISREG(status.st_mode);
    return result;
}

std::optional<std::vector<FolderEntry>> folderEntriesOf(int fd, int* error)
{
    // A duplicate, because fdopendir takes over the descriptor it is given and closedir closes it;
    // the caller's fd stays open.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* const listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        if (error) {
            *error = errno;
        }
        if (copy >= 0) {
            ::close(copy);
        }
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArrayView name(entry->d_name);
        // "." and ".." are dropped, so callers that recurse never enter them. d_type may be
        // DT_UNKNOWN, which the callers resolve with fstatat.
        if (name != "." && name != "..") {
            entries.push_back(FolderEntry{name.toByteArray(), entry->d_type});
        }
        errno = 0;
    }
    const int failed = errno;
    ::closedir(listing);
    if (failed != 0) {
        if (error) {
            *error = failed;
        }
        return std::nullopt;
    }
    return entries;
}

std::optional<QStringList> ScannedTree::names(const QString& path, int* error) const
{
    const FileDescriptor folder = open(path, O_RDONLY | O_DIRECTORY, error);
    // When the open failed, open has already filled in error, and no listing is attempted.
    const std::optional<std::vector<FolderEntry>> entries = folder.isOpen() ? folderEntriesOf(folder.get(), error) : std::nullopt;
    if (!entries) {
        return std::nullopt;
    }
    QStringList names;
    names.reserve(qsizetype(entries->size()));
    for (const FolderEntry& entry : *entries) {
        names.append(PathText::fromNative(entry.name));
    }
    return names;
}

FileContent::Match ScannedTree::search(const QString& path, QByteArrayView needle, const CancellationToken* cancel,
                                       bool followLink) const
{
    // An empty needle is NotFound without opening anything.
    if (needle.isEmpty()) {
        return FileContent::Match::NotFound;
    }
    int error = 0;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const FileDescriptor file = open(path, O_RDONLY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW), &error);
    if (!file.isOpen()) {
        // Errors that FileContent::isRefusal accepts count as Unreadable; every other failure, a
        // missing file included, counts as NotFound.
        return FileContent::isRefusal(error) ? FileContent::Match::Unreadable : FileContent::Match::NotFound;
    }
    return FileContent::search(file.get(), needle, cancel);
}


void ScannedTree::walkFiles(const QString& path, const CancellationToken* cancel, QStringList* unreadable,
                            const std::function<void(const QString& folder, const QByteArray& name)>& onFile) const
{
    // Depth-first, one open folder per level: a frame holds its folder, its listing and how far
    // the walk has come in it.
    struct Frame {
        FileDescriptor folder;
        QString path;
        std::vector<FolderEntry> entries;
        std::size_t at = 0;
    };
    // Caps the number of frames, and so of folders held open at once; a folder that would go
    // deeper is named in unreadable and is not entered.
    constexpr std::size_t deepest = 1000;
    std::vector<Frame> frames;
    const auto enter = [&](FileDescriptor folder, const QString& folderPath) {
        // A folder that failed to open or to list is named in unreadable and gets no frame. If the
        // starting folder fails, the loop below never runs.
        std::optional<std::vector<FolderEntry>> entries = folder.isOpen() ? folderEntriesOf(folder.get()) : std::nullopt;
        if (!entries) {
            if (unreadable) {
                unreadable->append(folderPath);
            }
            return;
        }
        frames.push_back(Frame{std::move(folder), folderPath, std::move(*entries), 0});
    };
    enter(open(path, O_RDONLY | O_DIRECTORY), path);
    while (!frames.empty()) {
        // Cancellation is checked once per entry; breaking out destroys the frames and closes
        // their folders.
        if (cancel && cancel->isCancelled()) {
            break;
        }
        Frame& frame = frames.back();
        if (frame.at == frame.entries.size()) {
            frames.pop_back();
            continue;
        }
        // The index moves on before any child frame is pushed, so when the child is done its
        // parent resumes at the next entry.
        const FolderEntry& entry = frame.entries[frame.at++];
        unsigned char type = entry.type;
        // Unknown types are looked up without following links; an entry gone meanwhile is skipped,
        // and anything that is not a folder, a link included, counts as a file.
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(frame.folder.get(), entry.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
        }
        if (type != DT_DIR) {
            onFile(frame.path, entry.name);
            continue;
        }
        const QString entryPath = frame.path + u'/' + PathText::fromNative(entry.name);
        if (frames.size() >= deepest) {
            if (unreadable) {
                unreadable->append(entryPath);
            }
            continue;
        }
        const int parent = frame.folder.get();
        // O_NOFOLLOW: a folder replaced by a link since it was listed fails to open and is named
        // in unreadable.
        enter(FileDescriptor(::openat(parent, entry.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
              entryPath);
    }
}

QStringList ScannedTree::filesBelow(const QString& path, const CancellationToken* cancel, QStringList* unreadable) const
{
    QStringList files;
    walkFiles(path, cancel, unreadable, [&files](const QString& folder, const QByteArray& name) {
        files.append(folder + u'/' + PathText::fromNative(name));
    });
    return files;
}

qint64 ScannedTree::countFilesBelow(const QString& path, const CancellationToken* cancel,
                                    QStringList* lineBreaks, QStringList* deeper, int depth,
                                    const std::function<bool(const QByteArray& name)>& leftOut,
                                    qint64* leftOutCount) const
{
    qint64 count = 0;
    // Levels below `path`: the slashes after it ("/" itself has none of its own).
    const QString top = QDir::cleanPath(path);
    // base is the length of the cleaned starting path, or 0 for "/", so that slicing a folder's
    // path leaves only the levels below it.
    const qsizetype base = top == u"/"_s ? 0 : top.size();
    walkFiles(path, cancel, nullptr, [&](const QString& folder, const QByteArray& name) {
        ++count;
        // leftOut is consulted only when there is also a counter to add to.
        if (leftOut && leftOutCount && leftOut(name)) {
            ++*leftOutCount;
        }
        // The list stops growing at 1000 entries, while count still counts every file.
        if (lineBreaks && lineBreaks->size() < 1000 && (name.contains('\n') || folder.contains(u'\n'))) {
            lineBreaks->append(folder + u'/' + PathText::fromNative(name));
        }
        // With path "/srv/x" and depth 2, folder "/srv/x/a/b" slices to "/a/b", which holds two
        // slashes and is listed; files directly in "/srv/x" slice to "", which holds none.
        // std::min keeps the slice in range.
        if (deeper && folder != u"/"_s && QStringView(folder).sliced(std::min(base, folder.size())).count(u'/') >= depth) {
            deeper->append(folder + u'/' + PathText::fromNative(name));
        }
    });
    return count;
}

QString ScannedTree::resolvedPath(const QString& path) const
{
    // Every link on the way is resolved inside the root; KernelPaths::pathOf then gives the path
    // of the item reached.
    const FileDescriptor fd = open(path, KernelPaths::referenceOnly);
    if (!fd.isOpen()) {
        return QString();
    }
    const QByteArray target = KernelPaths::pathOf(fd.get());
    return target.isEmpty() ? QString() : PathText::fromNative(target);
}
