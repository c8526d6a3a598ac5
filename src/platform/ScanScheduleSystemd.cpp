// The scheduled scan as a timer and a service of the account's systemd service manager.

#include "platform/ScanSchedule.h"

#include "base/Environment.h"
#include "base/FileContent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// The first line of each unit this schedule writes; isOurs() takes only files that begin with
// exactly these bytes.
const QByteArray writtenMark = "# Written by Quorvex for its scheduled scan; \"quorvex-cli schedule off\" removes it.";
// The base name of both the .service and the .timer unit.
const QString unitName = u"quorvex-scan"_s;

// One word of ExecStart, written so that a shell runs the line as the service manager does: no
// specifier, no variable, no escape is needed, and a word with blanks goes in double quotes.
std::optional<QString> execWord(const QString& word, QString* problem)
{
    // Matches %, $, a backslash, a double or single quote, a backtick and every control character
    // from 0x00 to 0x1f and 0x7f.
    static const QRegularExpression unsafe(u"[%$\\\\\"'`\\x00-\\x1f\\x7f]"_s);
    if (word.isEmpty() || word.contains(unsafe)) {
        *problem = u"%1 cannot be written in a scheduled command (it holds %, $, a quote, a backslash or a "
                   "control character)"_s.arg(word.isEmpty() ? u"an empty path"_s : word);
        return std::nullopt;
    }
    // Quotes are only added around a word with a space or tab, so "/home/a b/cli" becomes
    // "\"/home/a b/cli\"" while "/usr/bin/cli" stays bare.
    return word.contains(u' ') || word.contains(u'\t') ? u'"' + word + u'"' : word;
}

// ExecStart's words back, as execWord() wrote them.
QStringList execWords(const QString& line)
{
    // A double-quoted run or a run without blanks; since execWord() never lets a quote into a
    // word, "\"/a b\" --root /" reads back as /a b, --root and /.
    static const QRegularExpression word(u"\"([^\"]*)\"|(\\S+)"_s);
    QStringList words;
    for (const QRegularExpressionMatch& match : word.globalMatch(line)) {
        words.append(match.hasCaptured(1) ? match.captured(1) : match.captured(2));
    }
    return words;
}

// The value of `key` in a unit file ("" when it is not there).
QString unitValue(const QByteArray& unit, const QByteArray& key)
{
    // Only a line that starts exactly with "Key=" counts, so leading blanks or "Key =" are not
    // found; the first match wins.
    const QByteArray prefix = key + '=';
    for (const QByteArray& line : unit.split('\n')) {
        if (line.startsWith(prefix)) {
            // Trimming also drops a trailing carriage return.
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
        }
    }
    return QString();
}

class SystemdScanSchedule : public ScanSchedule {
public:
    // A configuration folder that is not absolute leaves `unitFolder` empty, which makes current()
    // report nothing, set() refuse and remove() do nothing.
    SystemdScanSchedule(QString program, const QString& configFolder, QString runtimeFolder)
        : program(std::move(program))
        , unitFolder(QDir::isAbsolutePath(configFolder) ? configFolder + u"/systemd/user"_s : QString())
        , runtimeFolder(std::move(runtimeFolder))
    {}

    std::optional<ScheduledScan> current(QString* problem) const override;
    Result set(const ScheduledScan& scan, QString* effect) override;
    Result remove(QString* effect) override;
    // The wants link is listed whether or not it exists.
    QStringList files() const override { return {servicePath(), timerPath(), wantsLink()}; }

private:
    QString servicePath() const { return unitFolder + u'/' + unitName + u".service"_s; }
    QString timerPath() const { return unitFolder + u'/' + unitName + u".timer"_s; }
    // The link set() makes to enable the timer, as the service manager's enable would.
    QString wantsLink() const { return unitFolder + u"/timers.target.wants/"_s + unitName + u".timer"_s; }
    // Whether the file at `path` is one this schedule wrote.
    static bool isOurs(const QString& path);
    // The service manager of the account answers on its private socket in the runtime folder.
    bool managerRuns() const;
    Result tellManager(const QStringList& arguments) const;

    QString program;
    QString unitFolder;
    QString runtimeFolder;
};

bool SystemdScanSchedule::isOurs(const QString& path)
{
    // An unreadable file, one over 64 KiB, or one without the mark at its very start is not ours.
    const std::optional<QByteArray> unit = FileContent::readAll(path, nullptr, 64 * 1024);
    return unit && unit->startsWith(writtenMark);
}

std::optional<ScheduledScan> SystemdScanSchedule::current(QString* problem) const
{
    problem->clear();
    // Either file being there is enough to read both, so a lone file makes the missing one's read
    // fail with its reason in `problem`.
    if (unitFolder.isEmpty() || (!QFileInfo::exists(servicePath()) && !QFileInfo::exists(timerPath()))) {
        return std::nullopt;
    }
    const std::optional<QByteArray> service = FileContent::readAll(servicePath(), problem, 64 * 1024);
    // The timer is read only when the service was, so `problem` holds the first failure.
    const std::optional<QByteArray> timer = service ? FileContent::readAll(timerPath(), problem, 64 * 1024) : std::nullopt;
    if (!service || !timer) {
        return std::nullopt;
    }
    std::optional<ScheduledScan> scan = ScheduledScan::fromCommand(execWords(unitValue(*service, "ExecStart")));
    // Only the two shapes set() writes: "Mon *-*-* 09:30:00" is weekly at 09:30 and "*-*-*
    // 12:00:00" daily at noon.
    static const QRegularExpression calendar(u"^(Mon )?\\*-\\*-\\* (\\d\\d:\\d\\d):00$"_s);
    const QRegularExpressionMatch when = calendar.match(unitValue(*timer, "OnCalendar"));
    // Only the service file is checked for the mark here.
    if (!scan || !when.hasMatch() || !isOurs(servicePath())) {
        *problem = u"%1 and %2 are not a schedule this program wrote"_s.arg(servicePath(), timerPath());
        return std::nullopt;
    }
    scan->frequency = when.hasCaptured(1) ? ScheduledScan::Frequency::weekly : ScheduledScan::Frequency::daily;
    scan->at = ScheduledScan::timeOfDay(when.captured(2));
    return scan;
}

Result SystemdScanSchedule::set(const ScheduledScan& scan, QString* effect)
{
    if (program.isEmpty()) {
        return Result::failure(u"there is no quorvex-cli beside this program for the schedule to run"_s);
    }
    if (unitFolder.isEmpty()) {
        return Result::failure(u"there is no configuration folder to keep the schedule in"_s);
    }
    QString problem;
    QStringList words;
    // Every word is encoded before any file is touched, so a word that cannot be written leaves
    // the old schedule as it was.
    for (const QString& word : scan.command(program)) {
        const std::optional<QString> written = execWord(word, &problem);
        if (!written) {
            return Result::failure(problem);
        }
        words.append(*written);
    }
    // Files without the mark are never overwritten.
    for (const QString& path : {servicePath(), timerPath()}) {
        if (QFileInfo::exists(path) && !isOurs(path)) {
            return Result::failure(u"%1 is not one this program wrote; it is left as it is"_s.arg(path));
        }
    }
    const QByteArray description = "Quorvex scheduled scan: " + scan.describe().toUtf8();
    const QByteArray service = writtenMark + "\n[Unit]\nDescription=" + description +
                               "\n\n[Service]\nType=oneshot\nExecStart=" + words.join(u' ').toUtf8() +
                               "\nNice=19\nIOSchedulingClass=idle\n";
    // Weekly at 09:30 gives "Mon *-*-* 09:30:00", the form current() reads back.
    const QByteArray calendar = QByteArray(scan.frequency == ScheduledScan::Frequency::weekly ? "Mon " : "") +
                                "*-*-* " + scan.at.toString(u"HH:mm"_s).toUtf8() + ":00";
    // Persistent: a run missed while the machine was off or asleep happens at its next start.
    const QByteArray timer = writtenMark + "\n[Unit]\nDescription=" + description + "\n\n[Timer]\nOnCalendar=" +
                             calendar + "\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n";
    // Making the wants folder also makes the unit folder above it.
    if (!QDir().mkpath(QFileInfo(wantsLink()).path())) {
        return Result::failure(u"%1 could not be made"_s.arg(QFileInfo(wantsLink()).path()));
    }
    // The service is written before the timer that starts it.
    for (const auto& [path, content] : {std::pair(servicePath(), service), std::pair(timerPath(), timer)}) {
        if (const Result written = FileContent::writeAtomically(path, content); !written) {
            return written;
        }
    }
    // Enabled as the service manager's own enable does: a link in the wants folder of timers.target.
    if (QFileInfo(wantsLink()).symLinkTarget() != timerPath()) {
        QFile::remove(wantsLink());
        if (!QFile::link(timerPath(), wantsLink())) {
            return Result::failure(u"%1 could not be linked"_s.arg(wantsLink()));
        }
    }
    // The files alone are enough: the service manager reads them and follows the wants link when
    // it starts at the next login.
    if (!managerRuns()) {
        *effect = u"No service manager runs for this account now; the schedule takes effect at the next login."_s;
        return Result::success();
    }
    // The reload makes the manager read the new unit files before the timer is restarted on them.
    if (const Result reloaded = tellManager({u"daemon-reload"_s}); !reloaded) {
        return reloaded;
    }
    // Restart starts a timer that was not running and makes a running one take its new calendar.
    if (const Result started = tellManager({u"restart"_s, unitName + u".timer"_s}); !started) {
        return started;
    }
    *effect = u"The schedule is active now."_s;
    return Result::success();
}

// Removes what it can and reports the rest: files without the mark are kept and named, and a file
// that cannot be deleted is named as left.
Result SystemdScanSchedule::remove(QString* effect)
{
    effect->clear();
    if (unitFolder.isEmpty()) {
        return Result::success();
    }
    const bool manager = managerRuns();
    // Stopped only when the timer is ours, before its file goes.
    if (manager && isOurs(timerPath())) {
        // A timer that is gone already is no failure.
        (void)tellManager({u"stop"_s, unitName + u".timer"_s});
    }
    QStringList left;
    QStringList foreign;
    // Removed only when it is a link to this timer, never a file or another link at that path.
    if (QFileInfo(wantsLink()).isSymLink() && QFileInfo(wantsLink()).symLinkTarget() == timerPath()) {
        QFile::remove(wantsLink());
    }
    for (const QString& path : {timerPath(), servicePath()}) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        if (!isOurs(path)) {
            foreign.append(path);
        } else if (!QFile::remove(path)) {
            left.append(path);
        }
    }
    // The folders the schedule made, when nothing else is in them.
    for (const QString& folder : {QFileInfo(wantsLink()).path(), unitFolder, QFileInfo(unitFolder).path()}) {
        QDir().rmdir(folder);
    }
    // Files that could not be removed are reported ahead of foreign ones.
    if (!left.isEmpty()) {
        return Result::failure(u"%1 could not be removed"_s.arg(left.join(u", "_s)));
    }
    if (!foreign.isEmpty()) {
        return Result::failure(u"%1 is not one this program wrote; it is left as it is"_s.arg(foreign.join(u", "_s)));
    }
    // Reloaded only after every one of our files has gone, so the manager drops the units.
    if (manager) {
        (void)tellManager({u"daemon-reload"_s});
    }
    return Result::success();
}

// The account's manager keeps this socket in its runtime folder, such as
// /run/user/1000/systemd/private, while it runs.
bool SystemdScanSchedule::managerRuns() const
{
    return !runtimeFolder.isEmpty() && QFileInfo::exists(runtimeFolder + u"/systemd/private"_s);
}

// Runs systemctl --user, waiting 5 seconds for it to start and 15 to finish; on a timeout it is
// killed and given a second to exit. Output and errors are merged, so a failure's reason holds
// both.
Result SystemdScanSchedule::tellManager(const QStringList& arguments) const
{
    QProcess systemctl;
    systemctl.setProcessChannelMode(QProcess::MergedChannels);
    systemctl.start(u"systemctl"_s, QStringList{u"--user"_s} + arguments);
    if (!systemctl.waitForStarted(5000)) {
        return Result::failure(u"systemctl could not be started: %1"_s.arg(systemctl.errorString()));
    }
    if (!systemctl.waitForFinished(15000)) {
        systemctl.kill();
        systemctl.waitForFinished(1000);
        return Result::failure(u"systemctl --user %1 did not answer"_s.arg(arguments.join(u' ')));
    }
    if (systemctl.exitStatus() != QProcess::NormalExit || systemctl.exitCode() != 0) {
        return Result::failure(u"systemctl --user %1: %2"_s.arg(arguments.join(u' '),
                                                                  QString::fromUtf8(systemctl.readAll()).trimmed()));
    }
    return Result::success();
}

} // namespace

// On Linux the schedule is a timer and service of the account's user service manager, kept in its
// configuration folder.
std::unique_ptr<ScanSchedule> ScanSchedule::forAccount(const Environment& environment)
{
    return std::make_unique<SystemdScanSchedule>(environment.commandLineProgram, environment.configFolder,
                                                 environment.runtimeFolder);
}
