/*
 * Builds a plain-text profile of the scanned system and sends it to support through a mailto
 * address. gatherItems collects the sections (installed and running applications, folder listings,
 * launch file texts), each under file access to its folder. gather runs it on the gathering thread
 * and posts the items back to this object's thread, where the single-shot writer timer calls write
 * after writeDelay. contactWithReport runs on the mailing thread: it reuses the saved file, or
 * gathers and saves a new one, then posts the finished address back for the workspace to open. The
 * destructor cancels both threads and waits for them.
 */
#include "report/SupportReport.h"

#include "base/FileContent.h"
#include "base/PathText.h"
#include "platform/ScannedTree.h"
#include "platform/FolderAccess.h"
#include "platform/ApplicationIndex.h"
#include "platform/PropertyList.h"
#include "platform/RunningApplications.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Set on both sides of every section title and around each launch file, so sections stand apart in
// the joined report.
const QString separator = u"\n*****\n"_s;

// Example: header("Applications Running") is the separator, the title, a line break and the
// separator again.
QString header(const QString& title)
{
    return separator + title + u'\n' + separator;
}

// The text of a launch agent or daemon as the report shows it: a binary property list (the usual
// form on macOS) as its XML text, a text file as it is, and otherwise why it is not shown.
QString launchFileText(const ScannedTree& tree, const QString& path)
{
    // 16 MiB, that is 16 × 2^20 = 16,777,216 bytes; it caps both the size checked through fstat
    // and what readStream may read, should the file grow after the check.
    constexpr qint64 largest = qint64(16) << 20;
    // Regular files only: a pipe or a device among them is never waited for.
    const FileDescriptor file = tree.open(path, O_RDONLY | O_NONBLOCK);
    struct stat status {};
    // The status comes from the open descriptor, so the checks below apply to the very file that
    // is read.
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0) {
        return u"UNREADABLE FILE"_s;
    }
    if (!S_ISREG(status.st_mode)) {
        return u"UNREADABLE FILE (not a regular file)"_s;
    }
    if (status.st_size > largest) {
        return u"FILE TOO LARGE (over 16 MB)"_s;
    }
    const std::optional<QByteArray> data = FileContent::readStream(file.get(), path, nullptr, largest);
    if (!data) {
        return u"UNREADABLE FILE"_s;
    }
    // An empty file is named as such before any parsing, so it is never taken for a broken
    // property list.
    if (data->isEmpty()) {
        return u"EMPTY FILE"_s;
    }
    // Only binary property lists are converted; an XML property list is already text and takes the
    // UTF-8 path below.
    if (PropertyList::isBinary(*data)) {
        QString problem;
        const std::optional<PropertyList> list = PropertyList::parse(*data, &problem);
        if (!list) {
            return u"UNREADABLE FILE (%1)"_s.arg(problem);
        }
        const std::optional<QByteArray> xml = list->toXml();
        // When toXml gives nothing, the too-large message is shown instead of any text.
        return xml ? QString::fromUtf8(*xml) : u"FILE TOO LARGE (over 16 MB as XML text)"_s;
    }
    // The whole buffer is decoded at once; any invalid byte sequence sets hasError, and then the
    // text is not shown at all rather than shown with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(*data);
    return decoder.hasError() ? u"UNREADABLE FILE (not UTF-8 text)"_s : text;
}

// The report's items for the scanned system of `context`, gathered on the calling thread.
QStringList gatherItems(const ScanContext& context, const CancellationToken& token)
{
    // Items are appended in report order; the callers join them with line breaks.
    QStringList all;
    const SystemLocations& locations = context.locations;
    const ScannedTree tree(locations.root());
    const QString home = locations.realHome();
    // Each guarded call gets a file access for the folder, asks it to persist the permission
    // (result ignored) and runs `work` inside accessFilePath; every caller ignores the result and
    // goes on with the next section.
    const auto guarded = [&](const QString& folder, const std::function<void()>& work) {
        const auto access = FolderAccess::fileAccess(context, token);
        (void)access->persistPermissionPath(folder);
        return access->accessFilePath(folder, true, work);
    };

    // Installed applications: every entry of /Applications with its bundle identifier. A system
    // without that folder (this Linux machine's own) has none, and nobody is asked for it.
    all.append(header(u"Applications Installed"_s));
    const QString applications = locations.underRoot(u"/Applications"_s);
    // When the folder is missing, neither the access request nor the listing happens; the header
    // still appears, with nothing under it.
    if (tree.status(applications).isDirectory) {
        (void)guarded(applications, [&] {
            const ApplicationIndex index(locations, tree);
            // A listing that cannot be read gives no names through value_or, not a failure.
            for (const QString& name : tree.names(locations.underRoot(u"/Applications/"_s)).value_or(QStringList())) {
                const QString path = index.fullPathForApplication(name);
                QString identifier;
                // Every indexed application is compared with no early exit, so the last one at the
                // same path gives the identifier; an empty path never matches.
                for (const ApplicationIndex::Application& application : index.applications()) {
                    if (!path.isEmpty() && application.path == path) {
                        identifier = application.bundleIdentifier;
                    }
                }
                // Example: an entry "Notes.app" indexed with identifier "x.y.notes" gives
                // "Notes.app B-ID > x.y.notes"; one without an identifier gives "Notes.app B-ID >
                // NO".
                all.append(PathText::forText(name) + u" B-ID > "_s + (identifier.isEmpty() ? u"NO"_s : identifier));
            }
        });
    }

    all.append(header(u"Applications Running"_s));
    for (const RunningApplications::Application& application : RunningApplications::runningApplications(locations)) {
        // Each running application takes three lines, and its bundle identifier is always written
        // as not found.
        all.append(PathText::forText(application.localizedName) + u"\nB-ID- Not Found\nRunPath- "_s +
                   PathText::forText(application.executable) + u'\n');
    }

    // The folders and the launch files, inside the access to the home folder.
    const QStringList folders{home + u"/Library/"_s,
                              home + u"/Library/Application Support/"_s,
                              home + u"/Library/Safari/Extensions/"_s,
                              home + u"/Library/Internet Plug-Ins/"_s,
                              home + u"/Library/Frameworks/"_s,
                              home + u"/Library/Application Support/Google/Chrome/Default/Extensions/"_s,
                              home + u"/Library/Application Support/Google/Chrome/External Extensions/"_s,
                              home + u"/Library/LaunchAgents/"_s,
                              u"/Library/"_s,
                              u"/Library/LaunchAgents"_s,
                              u"/Library/LaunchDaemons"_s,
                              u"/Library/PrivilegedHelperTools"_s,
                              u"/Library/Internet Plug-Ins"_s,
                              u"/Library/Application Support"_s};
    // Only these three folders have their files' texts included; the fourteen folders above are
    // listed by name only.
    const QStringList launchFolders{home + u"/Library/LaunchAgents/"_s, u"/Library/LaunchAgents/"_s,
                                    u"/Library/LaunchDaemons/"_s};
    // Both passes run inside the access asked for the real home on disk, the system folders
    // included.
    const QString access = locations.realHomeOnDisk();
    (void)guarded(access, [&] {
        for (const QString& folder : folders) {
            // The title is the folder as written here, with or without a trailing slash, not its
            // on-disk path.
            all.append(header(folder));
            for (const QString& name : tree.names(locations.underRoot(folder)).value_or(QStringList())) {
                all.append(PathText::forText(name));
            }
        }
    });
    (void)guarded(access, [&] {
        for (const QString& folder : launchFolders) {
            for (const QString& name : tree.names(locations.underRoot(folder)).value_or(QStringList())) {
                // Cancellation is checked only here, before each launch file; the earlier sections
                // run to their end even when cancelled.
                if (token.isCancelled()) {
                    return;
                }
                // folder + name relies on each of these folders ending in a slash; each entry is a
                // framed path, the file's text, and a closing separator.
                all.append(separator + PathText::forText(folder + name) + u'\n' + separator + u'\n' +
                           launchFileText(tree, locations.underRoot(folder + name)) + separator);
            }
        }
    });
    return all;
}

// Example: "a b" becomes "a%20b"; letters, digits, "-._~" and the listed sub-delimiters stay as
// they are, and every other byte of the UTF-8 form, line breaks included, is percent-encoded.
QByteArray encodedUserPart(const QString& text)
{
    // The user part of a URL allows the unreserved characters and the sub-delimiters.
    return text.toUtf8().toPercentEncoding("!$&'()*+,;=");
}

} // namespace

SupportReport::SupportReport(ScanContext scanContext, QObject* parent)
    : QObject(parent)
    , context(std::move(scanContext))
{
    // Single-shot, so each gather leads to one write; a later gather restarts the same timer.
    writer.setSingleShot(true);
    connect(&writer, &QTimer::timeout, this, &SupportReport::write);
}

SupportReport::~SupportReport()
{
    // The token is cancelled first, so that a gatherItems already running stops between launch
    // files; the waits then keep the worker lambdas, which capture this, from outliving the
    // object.
    token.cancel();
    gathering.cancel();
    mailing.cancel();
    gathering.wait();
    mailing.wait();
}

QString SupportReport::reportFile() const
{
    // Without a Documents folder there is no file: never one at the top of the disk.
    const QString documents = context.process.documentsFolder;
    // Example: a Documents folder "/Users/u/Documents" gives
    // "/Users/u/Documents/profile_system_report.txt".
    return documents.isEmpty() ? QString() : documents + u"/profile_system_report.txt"_s;
}

QString SupportReport::supportAddress()
{
    // support@quorvex.example
    return QString::fromUtf8(QByteArray::fromBase64("c3VwcG9ydEBxdW9ydmV4LmV4YW1wbGU="));
}

void SupportReport::gather()
{
    // The old report is removed first, so a contactWithReport made during the gathering or the
    // write delay gathers a fresh report instead of mailing the old one.
    QFile::remove(reportFile());
    // Gathered off the main thread: a home with thousands of launch files never slows the start.
    const ScanContext scanned = context;
    // The worker uses copies of the context and the token, and posts nothing once that token is
    // cancelled.
    const CancellationToken current = token;
    gathering.start(current, [this, scanned, current] {
        const QStringList gathered = gatherItems(scanned, current);
        if (current.isCancelled()) {
            return;
        }
        // Queued back to this object's thread, where the items and the timer are touched.
        QMetaObject::invokeMethod(
            this,
            [this, gathered] {
                gathering.finishWork(token);
                reportItems = gathered;
                writer.start(writeDelay);
            },
            Qt::QueuedConnection);
    });
}

QStringList SupportReport::gatherNow()
{
    // Runs synchronously and replaces the items a gather may have stored; nothing is written.
    reportItems = gatherItems(context, token);
    return reportItems;
}

Result SupportReport::write()
{
    // The items are joined with single line breaks and written atomically, so a reader never finds
    // a half-written report.
    const Result done = FileContent::writeAtomically(reportFile(), reportItems.join(u'\n').toUtf8());
    if (done) {
        emit written(reportFile());
    } else {
        emit writeFailed(done.reason());
    }
    return done;
}

QByteArray SupportReport::mailUrl(const QString& subject, const QString& body)
{
    // Example: subject "A b" gives "mailto:", the encoded address, "?SUBJECT=A%20b&BODY=" and the
    // encoded body; the address is encoded like the other parts.
    return "mailto:" + encodedUserPart(supportAddress()) + "?SUBJECT=" + encodedUserPart(subject) +
           "&BODY=" + encodedUserPart(body);
}

// The body of the support e-mail: the report itself, or where it is to attach when the message
// would be too long for the mail program's command line (which would fail without a word).
QByteArray SupportReport::reportMail(const QByteArray& report, const QString& savedProblem, QString& warning) const
{
    const QString introduction = u"This email contains the generated report of Quorvex application"_s;
    // The save warning is set whatever the length, and is extended below when the report cannot
    // travel in the message either.
    if (!savedProblem.isEmpty()) {
        warning = u"The report could not be saved to %1: %2."_s.arg(reportFile(), savedProblem);
    }
    QByteArray url = mailUrl(u"Customer Support Report"_s, introduction + u"\n\n"_s + QString::fromUtf8(report));
    // maximumMailUrl is 120 × 1024 = 122,880 bytes of encoded address; a longer one takes one of
    // the two fallbacks below.
    if (url.size() <= maximumMailUrl) {
        return url;
    }
    // Not saved and too long: there is no file to attach, so the message carries no report and
    // says so.
    if (!savedProblem.isEmpty()) {
        warning += u" It is too long to send in the message, so the e-mail carries none."_s;
        return mailUrl(u"Customer Support Report"_s, introduction + u"\n\nThe report could not be saved.\n"_s);
    }
    return mailUrl(u"Customer Support Report"_s,
                   introduction + u"\n\nThe report is too long to send in the message. Please attach the file "_s +
                       reportFile() + u" to this e-mail.\n"_s);
}

void SupportReport::contactWithReport(Workspace& workspace)
{
    // Gathering reads every launch file and may ask for access: never on the window's thread.
    const ScanContext scanned = context;
    const CancellationToken current = token;
    Workspace* opener = &workspace;
    mailing.start(current, [this, scanned, current, opener] {
        // An existing report file is sent as it is; only when it cannot be read is a new report
        // gathered and saved.
        std::optional<QByteArray> report = FileContent::readAll(reportFile());
        QString savedProblem;
        if (!report) {
            report = gatherItems(scanned, current).join(u'\n').toUtf8();
            // A failed save does not stop the mail: the gathered bytes still go into the message,
            // and the reason reaches reportMail for its warning.
            if (const Result saved = FileContent::writeAtomically(reportFile(), *report); !saved) {
                savedProblem = saved.reason();
            }
        }
        // Nothing is posted once cancelled, so no mail program is opened after the object starts
        // going away.
        if (current.isCancelled()) {
            return;
        }
        QString warning;
        const QByteArray url = reportMail(*report, savedProblem, warning);
        QMetaObject::invokeMethod(
            this,
            [this, opener, url, warning] {
                mailing.finishWork(token);
                // The address is parsed strictly as already encoded, so the percent-encoding from
                // mailUrl is kept as it is.
                if (const Result opened = opener->openURL(QUrl::fromEncoded(url, QUrl::StrictMode)); !opened) {
                    emit mailFailed(opened.reason());
                    return;
                }
                emit mailOpened(url, warning);
            },
            Qt::QueuedConnection);
    });
}

QByteArray SupportReport::contactNoReport(Workspace& workspace)
{
    // Built and opened on the calling thread, since there is no report to gather.
    const QByteArray url = mailUrl(u"Quorvex Customer Support"_s,
                                   u"Please give us more information about the problem you are experiencing. "
                                   "Screenshots will help us too.\n"_s);
    if (const Result opened = workspace.openURL(QUrl::fromEncoded(url, QUrl::StrictMode)); !opened) {
        emit mailFailed(opened.reason());
    }
    // The address is returned even when opening it failed and mailFailed was emitted.
    return url;
}
