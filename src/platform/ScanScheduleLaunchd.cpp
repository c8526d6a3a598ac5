// The scheduled scan as a launch agent of the account (macOS): one property list in
// ~/Library/LaunchAgents, loaded into the user's launchd domain.

#include "platform/ScanSchedule.h"

#include "base/Environment.h"
#include "base/FileContent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Names the agent to launchd and is also the file's base name.
const QString agentLabel = u"com.quorvex.scan"_s;
// Written as an XML comment; current() takes the file as its own only when a comment holds this
// text.
const QString writtenMark = u"Written by Quorvex for its scheduled scan"_s;

// Builds the agent as XML: label, the command as program arguments, the calendar interval, and low
// CPU and disk priority. For a weekly scan at 09:30 the interval holds Weekday 1, Hour 9 and
// Minute 30; a daily one has no Weekday.
QByteArray agentPlist(const ScheduledScan& scan, const QStringList& command)
{
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(u"<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"_s);
    xml.writeComment(u" "_s + writtenMark + u" "_s);
    xml.writeStartElement(u"plist"_s);
    xml.writeAttribute(u"version"_s, u"1.0"_s);
    xml.writeStartElement(u"dict"_s);
    xml.writeTextElement(u"key"_s, u"Label"_s);
    xml.writeTextElement(u"string"_s, agentLabel);
    xml.writeTextElement(u"key"_s, u"ProgramArguments"_s);
    xml.writeStartElement(u"array"_s);
    // Each word is its own string element, so a word with blanks needs no quoting.
    for (const QString& word : command) {
        xml.writeTextElement(u"string"_s, word);
    }
    xml.writeEndElement();
    // launchd runs a calendar interval missed while the machine slept when it wakes.
    xml.writeTextElement(u"key"_s, u"StartCalendarInterval"_s);
    xml.writeStartElement(u"dict"_s);
    if (scan.frequency == ScheduledScan::Frequency::weekly) {
        xml.writeTextElement(u"key"_s, u"Weekday"_s);
        xml.writeTextElement(u"integer"_s, u"1"_s);
    }
    xml.writeTextElement(u"key"_s, u"Hour"_s);
    xml.writeTextElement(u"integer"_s, QString::number(scan.at.hour()));
    xml.writeTextElement(u"key"_s, u"Minute"_s);
    xml.writeTextElement(u"integer"_s, QString::number(scan.at.minute()));
    xml.writeEndElement();
    xml.writeTextElement(u"key"_s, u"ProcessType"_s);
    xml.writeTextElement(u"string"_s, u"Background"_s);
    xml.writeTextElement(u"key"_s, u"LowPriorityIO"_s);
    // A property list writes its true value as an empty <true/> element.
    xml.writeEmptyElement(u"true"_s);
    xml.writeTextElement(u"key"_s, u"Nice"_s);
    xml.writeTextElement(u"integer"_s, u"19"_s);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return document;
}

// `program` is empty when there is no command-line program to run, and set() then refuses; the
// agent sits at <home>/Library/LaunchAgents/<label>.plist.
class LaunchdScanSchedule : public ScanSchedule {
public:
    LaunchdScanSchedule(QString program, const QString& accountHome)
        : program(std::move(program))
        , agentPath(accountHome + u"/Library/LaunchAgents/"_s + agentLabel + u".plist"_s)
    {}

    std::optional<ScheduledScan> current(QString* problem) const override;
    Result set(const ScheduledScan& scan, QString* effect) override;
    Result remove(QString* effect) override;
    QStringList files() const override { return {agentPath}; }

private:
    Result launchctl(const QStringList& arguments) const;
    // The launchd domain of the user's login session, from the real user id: uid 501 gives
    // "gui/501".
    QString domain() const { return u"gui/%1"_s.arg(getuid()); }

    QString program;
    QString agentPath;
};

// Reads at most 64 KiB and walks the XML flatly rather than as a tree, remembering the last key
// and which of the two sections it is inside.
std::optional<ScheduledScan> LaunchdScanSchedule::current(QString* problem) const
{
    problem->clear();
    if (!QFileInfo::exists(agentPath)) {
        return std::nullopt;
    }
    const std::optional<QByteArray> document = FileContent::readAll(agentPath, problem, 64 * 1024);
    if (!document) {
        return std::nullopt;
    }
    QXmlStreamReader xml(*document);
    QStringList command;
    QString key;
    QString section;
    int hour = -1;
    int minute = -1;
    bool weekly = false;
    bool ours = false;
    while (!xml.atEnd()) {
        xml.readNext();
        // The mark can appear in any comment of the file.
        if (xml.isComment() && xml.text().contains(writtenMark)) {
            ours = true;
        } else if (xml.isStartElement() && xml.name() == u"key"_s) {
            key = xml.readElementText();
            // Only these two keys open a section; keys inside the calendar dict (Hour, Minute,
            // Weekday) leave the section as it is and only change `key`.
            if (key == u"ProgramArguments"_s || key == u"StartCalendarInterval"_s) {
                section = key;
            }
        } else if (xml.isStartElement() && xml.name() == u"string"_s && section == u"ProgramArguments"_s) {
            command.append(xml.readElementText());
        } else if (xml.isStartElement() && xml.name() == u"integer"_s && section == u"StartCalendarInterval"_s) {
            // A text that is not a number reads as 0.
            const int value = xml.readElementText().toInt();
            if (key == u"Hour"_s) {
                hour = value;
            } else if (key == u"Minute"_s) {
                minute = value;
            } else if (key == u"Weekday"_s) {
                // The presence of Weekday alone makes the schedule weekly; its number is not read.
                weekly = true;
            }
        } else if (xml.isEndElement() && (xml.name() == u"array"_s || xml.name() == u"dict"_s)) {
            section.clear();
        }
    }
    std::optional<ScheduledScan> scan = ScheduledScan::fromCommand(command);
    // Hour or Minute left at -1 makes this time invalid, which refuses the file.
    const QTime at(hour, minute);
    // A file is accepted only when it is well-formed XML, holds the mark, its arguments are a
    // command command() would build and it has a valid time.
    if (xml.hasError() || !ours || !scan || !at.isValid()) {
        *problem = u"%1 is not a schedule this program wrote"_s.arg(agentPath);
        return std::nullopt;
    }
    scan->frequency = weekly ? ScheduledScan::Frequency::weekly : ScheduledScan::Frequency::daily;
    scan->at = at;
    return scan;
}

Result LaunchdScanSchedule::set(const ScheduledScan& scan, QString* effect)
{
    if (program.isEmpty()) {
        return Result::failure(u"there is no quorvex-cli beside this program for the schedule to run"_s);
    }
    QString problem;
    // An existing file that current() refuses is never overwritten.
    if (QFileInfo::exists(agentPath) && !current(&problem)) {
        return Result::failure(u"%1 is not one this program wrote; it is left as it is"_s.arg(agentPath));
    }
    if (!QDir().mkpath(QFileInfo(agentPath).path())) {
        return Result::failure(u"%1 could not be made"_s.arg(QFileInfo(agentPath).path()));
    }
    (void)launchctl({u"bootout"_s, domain(), agentPath});
    // Written in full before launchd is told, so launchd never reads a half-written file.
    if (const Result written = FileContent::writeAtomically(agentPath, agentPlist(scan, scan.command(program)));
        !written) {
        return written;
    }
    // A failed bootstrap is still a success: the file is in place in LaunchAgents, where launchd
    // loads it at the next login.
    if (!launchctl({u"bootstrap"_s, domain(), agentPath})) {
        *effect = u"The schedule takes effect at the next login."_s;
        return Result::success();
    }
    *effect = u"The schedule is active now."_s;
    return Result::success();
}

// A missing file counts as removed; a file current() refuses is left in place and reported.
Result LaunchdScanSchedule::remove(QString* effect)
{
    effect->clear();
    if (!QFileInfo::exists(agentPath)) {
        return Result::success();
    }
    QString problem;
    if (!current(&problem)) {
        return Result::failure(u"%1 is not one this program wrote; it is left as it is"_s.arg(agentPath));
    }
    (void)launchctl({u"bootout"_s, domain(), agentPath});
    return QFile::remove(agentPath) ? Result::success()
                                    : Result::failure(u"%1 could not be removed"_s.arg(agentPath));
}

// Runs launchctl for up to 15 seconds; a timeout, a crash or a nonzero exit is a failure whose
// reason is its combined output and error text, which may be empty.
Result LaunchdScanSchedule::launchctl(const QStringList& arguments) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"/bin/launchctl"_s, arguments);
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        return Result::failure(QString::fromUtf8(process.readAll()).trimmed());
    }
    return Result::success();
}

} // namespace

// On macOS the schedule is a launch agent in the account's home, run by the account's command-line
// program.
std::unique_ptr<ScanSchedule> ScanSchedule::forAccount(const Environment& environment)
{
    return std::make_unique<LaunchdScanSchedule>(environment.commandLineProgram, environment.accountHome);
}
