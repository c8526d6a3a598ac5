// The rule dispatch, the locations of rule items and the operations every evaluator shares.
#include "scan/RuleEvaluator.h"

#include "base/FileContent.h"
#include "platform/FolderAccess.h"
#include "scan/IcuRegex.h"

#include <QDir>


using namespace Qt::StringLiterals;

RuleEvaluator::RuleEvaluator(std::shared_ptr<ScanRun> run, ApplicationChecks* applications, ContentIndex* contents)
    : run(std::move(run))
    , applications(applications)
    , contents(contents)
{}

void RuleEvaluator::scanItem(const RuleItem& item)
{
    permissionGranted.reset();
    reportedTimeOut = false;
    switch (item.type) {
    case RuleKind::Location:
        scanLocation(item);
        break;
    case RuleKind::SignatureInLocation:
        scanLocationForSignature(item);
        break;
    case RuleKind::NamesByPattern:
        scanNamesByPattern(item);
        break;
    case RuleKind::SignatureInMatchingFolders:
        scanSelectedFoldersForSignature(item);
        break;
    case RuleKind::EverythingInMatchingFolders:
        scanAllFilesOfSelectedFolders(item);
        break;
    case RuleKind::TwoPatterns:
        scanByTwoPatterns(item);
        break;
    case RuleKind::Certificates: {
        // The certificate checks run with access to the applications folder, whatever the item holds.
        // A folder that is not there (this Linux machine's own system) holds nothing to ask for or
        // to refuse: the check still opens its list, and finds no application.
        const QString applicationsFolder = run->context.locations.underRoot(u"/Applications/"_s);
        const auto check = [&] {
            if (applications) {
                applications->startCertificateCheck(run);
            }
        };
        if (!run->tree.status(applicationsFolder).exists) {
            check();
            break;
        }
        const auto access = FolderAccess::fileAccess(run->context, run->token);
        if (!access->withPersistentAccess(applicationsFolder, check) && !run->token.isCancelled()) {
            run->problems.addRefused(QDir::cleanPath(applicationsFolder));
        }
        break;
    }
    case RuleKind::Bundles:
        if (applications) {
            applications->startBundleCheck(run);
        }
        break;
    case RuleKind::KernelExtensionName:
        scanKernelExtension(item);
        break;
    case RuleKind::KernelExtensionSignature:
        scanKernelExtensionExecutables(item);
        break;
    case RuleKind::Yara:
        scanLocationWithYara(item);
        break;
    case RuleKind::Unknown:
        // A rule of a type this version does not know (a newer database's): counted and named.
        run->problems.addUnknownRule(u"%1 (type %2)"_s.arg(item.threatName.value_or(u"an unnamed entry"_s))
                                         .arg(static_cast<int>(item.type)));
        break;
    }
}

QString RuleEvaluator::realHomeFolder() const
{
    return run->context.locations.realHomeOnDisk();
}

QString RuleEvaluator::permissionRoot() const
{
    if (run->context.defaults->wholeDiskGranted()) {
        return run->context.locations.underRoot(u"/"_s);
    }
    return realHomeFolder();
}

QString RuleEvaluator::locationOf(const RuleItem& item) const
{
    // An item without a location names nothing: never its base folder, which a later
    // remove-all would delete.
    if (!item.path || item.path->isEmpty()) {
        return QString();
    }
    const QString& path = *item.path;
    QString location;
    switch (item.base) {
    case RuleBase::Absolute:
        location = run->context.locations.underRoot(path);
        break;
    case RuleBase::Home: {
        const QString home = realHomeFolder();
        if (home.isEmpty()) {
            return QString();
        }
        location = QDir::cleanPath(home) + u'/' + path;
        break;
    }
    case RuleBase::FirefoxProfile: {
        const QString home = realHomeFolder();
        if (home.isEmpty()) {
            return QString();
        }
        const QString profiles = QDir::cleanPath(home) + u"/Library/Application Support/Firefox/Profiles/"_s;
        const QStringList names = run->tree.names(profiles).value_or(QStringList());
        if (names.isEmpty()) {
            return QString();
        }
        // The last profile listed is the one the rule looks in.
        location = profiles + names.last() + u'/' + path;
        break;
    }
    default:
        return QString();
    }
    // ".." never climbs out of the scanned system, and the path reported (and later removed) is
    // the one that was looked at.
    return run->tree.normalised(location);
}

QStringList RuleEvaluator::filesToSearch(const QString& path)
{
    if (path.isEmpty()) {
        return {};
    }
    const ScannedTree::Status status = run->tree.status(path);
    if (!status.exists) {
        if (FileContent::isRefusal(status.error)) {
            run->problems.addUnreadable(path);
        }
        return {};
    }
    if (!status.isDirectory) {
        return {QString()};
    }
    return namesInside(path);
}

QStringList RuleEvaluator::namesInside(const QString& path)
{
    QStringList names;
    inGuardedAccess([&] {
        // A folder is listed once a pass, however many rules look in it.
        if (const auto listed = listings.constFind(path); listed != listings.cend()) {
            names = *listed;
            return;
        }
        int error = 0;
        if (std::optional<QStringList> listed = run->tree.names(path, &error)) {
            names = std::move(*listed);
            listings.insert(path, names);
            run->problems.addLocationRead();
        } else if (FileContent::isRefusal(error)) {
            run->problems.addUnreadable(path);
        }
    });
    return names;
}

bool RuleEvaluator::fileHolds(const QString& path, const std::optional<QString>& signature, bool followLink)
{
    if (!signature || signature->isEmpty()) {
        return false;
    }
    const QByteArray bytes = signature->toUtf8();
    return holds(path, bytes, contents ? contents->indexOf(bytes) : -1, followLink);
}

bool RuleEvaluator::holds(const QString& path, const QByteArray& signature, qsizetype index, bool followLink)
{
    const FileContent::Match match = index >= 0 ? contents->test(run->tree, path, index, followLink, &run->token)
                                                : run->tree.search(path, signature, &run->token, followLink);
    switch (match) {
    case FileContent::Match::Found:
        run->problems.addLocationRead();
        return true;
    case FileContent::Match::Unreadable:
        run->problems.addUnreadable(path);
        return false;
    case FileContent::Match::NotFound:
        run->problems.addLocationRead();
        break;
    }
    return false;
}

QStringList RuleEvaluator::entryPaths(const QString& location)
{
    if (const auto listed = entryLists.constFind(location); listed != entryLists.cend()) {
        return *listed;
    }
    QStringList files;
    for (const QString& entry : filesToSearch(location)) {
        files.append(entry.isEmpty() ? location : location + u'/' + entry);
    }
    if (!files.isEmpty()) {
        entryLists.insert(location, files);
    }
    return files;
}

void RuleEvaluator::testFiles(const QStringList& paths, const std::optional<QString>& signature, bool followLink,
                              const std::optional<QString>& threat, const QString& key)
{
    if (!signature || signature->isEmpty() || paths.isEmpty()) {
        return;
    }
    // The signature is looked up once for the rule, not once per file.
    const QByteArray bytes = signature->toUtf8();
    const qsizetype index = contents ? contents->indexOf(bytes) : -1;
    if (index >= 0 && !key.isEmpty()) {
        const auto answers = contents->answersFor(key, run->tree, paths, followLink, &run->token);
        if (!answers) {
            return;
        }
        qint64 read = 0;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            switch (ContentIndex::signatureMatch(answers->at(std::size_t(i)), index)) {
            case FileContent::Match::Found:
                ++read;
                addDetection(paths.at(i), threat);
                break;
            case FileContent::Match::Unreadable:
                run->problems.addUnreadable(paths.at(i));
                break;
            case FileContent::Match::NotFound:
                ++read;
                break;
            }
        }
        run->problems.addLocationsRead(read);
        return;
    }
    if (index >= 0) {
        contents->readAhead(run->tree, paths, followLink, &run->token);
    }
    for (const QString& path : paths) {
        if (run->token.isCancelled()) {
            return;
        }
        if (holds(path, bytes, index, followLink)) {
            addDetection(path, threat);
        }
    }
}

QStringList RuleEvaluator::foldersIn(const QString& path)
{
    if (!run->tree.status(path).exists) {
        return {QString()};
    }
    const QStringList names = namesInside(path);
    // The name is joined to the location as it is: without a trailing "/" no folder is named.
    QStringList folders;
    for (const QString& name : std::as_const(names)) {
        if (run->tree.status(path + name).isDirectory) {
            folders.append(name);
        }
    }
    return folders;
}

QStringList RuleEvaluator::allFilesBelow(const QString& path)
{
    QStringList files;
    inGuardedAccess([&] {
        // A tree is walked once a pass, however many rules look below it.
        if (const auto walked = walks.constFind(path); walked != walks.cend()) {
            files = *walked;
            return;
        }
        QStringList unreadable;
        files = run->tree.filesBelow(path, &run->token, &unreadable);
        for (const QString& folder : std::as_const(unreadable)) {
            run->problems.addUnreadable(folder);
        }
        if (unreadable.isEmpty() || !files.isEmpty()) {
            run->problems.addLocationRead();
        }
        if (!run->token.isCancelled()) {
            walks.insert(path, files);
        }
    });
    return files;
}

bool RuleEvaluator::matches(const IcuRegex& pattern, const QString& text, const IcuRegex::Budget& budget,
                            const RuleItem& item)
{
    const IcuRegex::Match match = pattern.match(text, &budget);
    if (match == IcuRegex::Match::TimedOut && !reportedTimeOut) {
        // The rule's time is spent: what it did not look at is named, not called clean.
        reportedTimeOut = true;
        run->problems.addTimedOut(item.threatName.value_or(QString()) + u": "_s + item.fileName.value_or(QString()) +
                                  u" in "_s + locationOf(item));
    }
    return match == IcuRegex::Match::Found;
}

QStringList RuleEvaluator::selectedFolders(const RuleItem& item, const QString& location, const IcuRegex::Budget& budget)
{
    const QStringList folders = foldersIn(location);
    if (folders.isEmpty() || !item.fileName) {
        return {};
    }
    // No literal fallback here: a name that does not compile selects nothing.
    const std::unique_ptr<IcuRegex> pattern = IcuRegex::compile(*item.fileName);
    if (!pattern) {
        return {};
    }
    QStringList selected;
    for (const QString& name : folders) {
        if (matches(*pattern, name, budget, item)) {
            selected.append(location + name);
        }
        if (run->token.isCancelled() || reportedTimeOut) {
            break;
        }
    }
    return selected;
}

bool RuleEvaluator::isValidPattern(const QString& pattern)
{
    return IcuRegex::compile(pattern) != nullptr;
}

void RuleEvaluator::addDetection(const QString& path, const std::optional<QString>& name)
{
    // A base folder of the system is never a detection: remove-all would act on it.
    if (isBaseFolder(path)) {
        run->problems.addSkipped(path);
        return;
    }
    // What is there now, as the scan reaches it: an act on the detection later leaves anything else.
    run->detections.append(path, name.value_or(QString()), run->tree.identity(path));
}

bool RuleEvaluator::isBaseFolder(const QString& path) const
{
    static const QStringList systemFolders{
        u"/"_s,       u"/Users"_s,   u"/Applications"_s,     u"/Library"_s, u"/Library/LaunchAgents"_s,
        u"/Library/LaunchDaemons"_s, u"/Library/Application Support"_s, u"/Library/Extensions"_s,
        u"/System"_s, u"/System/Library/Extensions"_s, u"/etc"_s, u"/private"_s, u"/private/tmp"_s,
    };
    // The folders of a home's Library that rules start from; a bundle or folder a threat put
    // there itself stays a detection.
    static const QStringList homeLibraryFolders{
        u"Application Scripts"_s, u"Application Support"_s, u"Caches"_s,     u"Containers"_s,
        u"Cookies"_s,             u"Extensions"_s,          u"Fonts"_s,      u"Frameworks"_s,
        u"Group Containers"_s,    u"Input Methods"_s,       u"Internet Plug-Ins"_s, u"Keychains"_s,
        u"LaunchAgents"_s,        u"Logs"_s,                u"Mail"_s,       u"PreferencePanes"_s,
        u"Preferences"_s,         u"Safari"_s,              u"Saved Application State"_s, u"Services"_s,
    };
    if (!run->tree.contains(path)) {
        return false;
    }
    const QString system = QDir::cleanPath(run->tree.systemPath(path));
    if (systemFolders.contains(system)) {
        return true;
    }
    const QString home = QDir::cleanPath(run->context.locations.realHome());
    if (home.isEmpty() || home == u"/"_s) {
        return false;
    }
    const QString library = home + u"/Library"_s;
    const QString profiles = library + u"/Application Support/Firefox/Profiles"_s;
    if (system == home || system == library || system == profiles) {
        return true;
    }
    const qsizetype slash = system.lastIndexOf(u'/');
    const QString parent = system.left(slash);
    const QString name = system.mid(slash + 1);
    if (parent == library && homeLibraryFolders.contains(name)) {
        return true;
    }
    return parent == profiles && run->tree.status(path).isDirectory;
}


bool RuleEvaluator::inGuardedAccess(const std::function<void()>& work)
{
    if (permissionGranted) {
        if (*permissionGranted) {
            work();
        }
        return *permissionGranted;
    }
    const QString root = permissionRoot();
    if (root.isEmpty()) {
        return false;
    }
    const auto access = FolderAccess::fileAccess(run->context, run->token);
    permissionGranted = access->withPersistentAccess(root, work);
    if (!*permissionGranted && !run->token.isCancelled() && run->tree.status(root).exists) {
        run->problems.addRefused(QDir::cleanPath(root));
    }
    return *permissionGranted;
}
