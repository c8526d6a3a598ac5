// Application rules: installed applications against the bundle and certificate lists, and the
// launch files that start them.
#include "scan/RuleEvaluator.h"

#include "base/FileContent.h"
#include "database/DatabaseStore.h"
#include "database/ListDatabase.h"
#include "platform/FolderAccess.h"
#include "platform/CodeSignature.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// Threat name recorded for an application found through the bundle list (type 8).
const QString bundleThreat = u"HEUR.ScamWare.Suspicious"_s;
// Threat name recorded for an application whose certificate identifier is listed (type 7), and for
// every launch file that names such an application or a bundle-listed one.
const QString applicationThreat = u"HEUR.Suspicious.Application"_s;

// Counts as a line break U+000A to U+000D (LF, VT, FF, CR), NEL, and the Unicode line and
// paragraph separators.
bool isNewline(QChar c)
{
    return (c >= u'\n' && c <= u'\r') || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

} // namespace

std::optional<QStringList> RuleEvaluator::listDatabaseLines(const QString& path, QString* problem)
{
    // A list that cannot be read or decrypted is an error of the scan, as for the rule database:
    // read as empty, it would let every listed application pass as clean.
    const std::optional<QByteArray> plain = ListDatabase::open(path, problem);
    if (!plain) {
        return std::nullopt;
    }
    QStringList lines;
    const QString text = QString::fromUtf8(*plain);
    qsizetype start = 0;
    // The loop runs one step past the end so that a last line without a trailing break is still
    // taken. For "a\r\nb": "a" is taken at the CR, the empty piece between CR and LF is skipped
    // because i == start, and "b" is taken at the end.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isNewline(text.at(i))) {
            if (i > start) {
                lines.append(text.mid(start, i - start));
            }
            start = i + 1;
        }
    }
    return lines;
}

// For "Name (ABC123)" the result is "ABC123". Without "(", or without ")" after it, both indexes
// end at -1 and the result is empty. The caller skips an empty result.
QString RuleEvaluator::certificateIdentifier(const QString& commonName)
{
    const qsizetype open = commonName.indexOf(u'(');
    const qsizetype close = open < 0 ? -1 : commonName.indexOf(u')', open + 1);
    return close < 0 ? QString() : commonName.mid(open + 1, close - open - 1);
}

// A list that cannot be opened is recorded as a broken database, which the pass turns into a
// failure of the scan. Otherwise each identifier the application index resolves to a path is
// detected, and its launch files are searched.
void RuleEvaluator::bundleCheck()
{
    QString problem;
    const std::optional<QStringList> listed = listDatabaseLines(DatabaseStore::of(run->context).bundleDatabase(), &problem);
    if (!listed) {
        run->problems.addBrokenDatabase(u"The bundle list could not be opened: "_s + problem);
        return;
    }
    for (const QString& identifier : *listed) {
        if (run->token.isCancelled()) {
            return;
        }
        const QString path = run->applications().URLForApplicationWithBundleIdentifier(identifier);
        if (!path.isEmpty()) {
            addDetection(path, bundleThreat);
            launchFileSearch(path);
        }
    }
}

// The listing runs inside the persistent grant of the root's applications folder, and the paths
// are built under that folder.
QStringList RuleEvaluator::applicationsIn(const QString& folder)
{
    const QString applications = run->context.locations.underRoot(u"/Applications"_s);
    const ScannedTree::Status status = run->tree.status(folder);
    QStringList names;
    if (status.isDirectory) {
        const auto access = FolderAccess::fileAccess(run->context, run->token);
        access->withPersistentAccess(applications, [&] {
            int error = 0;
            const std::optional<QStringList> listed = run->tree.names(folder, &error);
            // A folder that vanished between the status and the listing is just empty, not
            // unreadable.
            if (!listed && error != ENOENT) {
                run->problems.addUnreadable(QDir::cleanPath(folder));
            }
            names = listed.value_or(QStringList());
        });
    } else if (!status.exists && FileContent::isRefusal(status.error)) {
        run->problems.addUnreadable(QDir::cleanPath(folder));
    } else if (status.exists) {
        // An existing non-folder yields one empty name, so the single path is the applications
        // folder followed by "/".
        names = QStringList{QString()};
    }
    QStringList paths;
    for (const QString& name : std::as_const(names)) {
        paths.append(applications + u'/' + name);
    }
    return paths;
}

QStringList RuleEvaluator::certificateNamesOf(const QString& applicationPath)
{
    return CodeSignature::certificateNames(run->tree, QDir::cleanPath(applicationPath));
}

void RuleEvaluator::certificateCheck()
{
    QString problem;
    const std::optional<QStringList> listed = listDatabaseLines(DatabaseStore::of(run->context).certsDatabase(), &problem);
    if (!listed) {
        run->problems.addBrokenDatabase(u"The certificate list could not be opened: "_s + problem);
        return;
    }
    // Indexed here too, so that bundles of the folder that cannot be read are named.
    (void)run->applications();
    // Only what lies directly inside the applications folder is examined.
    for (const QString& application : applicationsIn(run->context.locations.underRoot(u"/Applications"_s))) {
        if (run->token.isCancelled()) {
            return;
        }
        // Only bundles with a Contents/Info.plist have their certificates read.
        if (!run->tree.status(application + u"/Contents/Info.plist"_s).exists) {
            continue;
        }
        for (const QString& name : certificateNamesOf(application)) {
            const QString identifier = certificateIdentifier(name);
            if (identifier.isEmpty()) {
                continue;
            }
            // Each listed line equal to the identifier calls addDetection and launchFileSearch
            // once, so repeated lines repeat the calls.
            for (const QString& line : *listed) {
                if (line == identifier) {
                    addDetection(application, applicationThreat);
                    launchFileSearch(application);
                }
            }
        }
    }
}

void RuleEvaluator::launchFileSearch(const QString& applicationPath)
{
    // Launch files name the application as their own system does: without this machine's root.
    const QString named = run->tree.contains(applicationPath) ? run->tree.systemPath(applicationPath) : applicationPath;
    const QString home = realHomeFolder();
    QStringList folders{run->context.locations.underRoot(u"/Library/LaunchAgents"_s),
                        run->context.locations.underRoot(u"/Library/LaunchDaemons"_s)};
    // Without a real home folder, the user's launch agents are not searched.
    if (!home.isEmpty()) {
        folders.append(home + u"/Library/LaunchAgents/"_s);
    }
    // Dropping the kept answer makes this search ask for the file-access grant afresh instead of
    // reusing one from earlier work.
    permissionGranted.reset();
    for (const QString& folder : std::as_const(folders)) {
        QStringList files;
        for (const QString& entry : filesToSearch(folder)) {
            files.append(folder + u'/' + entry);
        }
        // No key is given, so these answers are not kept for the pass.
        inGuardedAccess([&] { testFiles(files, named, true, applicationThreat); });
    }
}
