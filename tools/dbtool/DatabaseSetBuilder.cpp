/*
 * Turns a folder of database sources into the shipped set. The rule document is parsed to prove it
 * valid and then sealed, the three text lists are sealed with the list password, and hash.check is
 * copied unchanged. Each engine database is built by running sigtool in a temporary folder.
 * Outputs go through FileContent::writeUserFile, and the first failure stops the build with its
 * reason in `problem`. The returned list names only the files written, in the order they were
 * produced.
 */
#include "DatabaseSetBuilder.h"
#include "database/DatabaseKeys.h"

#include "base/FileContent.h"
#include "database/ContainerSealer.h"
#include "database/RuleDocumentParser.h"
#include "database/ListDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Records only whether the parser delivered a rule list; a call to rulesLoaded is taken as proof
// that the document parsed.
struct Accepts : RuleDocumentReceiver {
    bool parsed = false;
    void rulesLoaded(QList<ThreatEntry>) override { parsed = true; }
};

// Returns false with `problem` set if either the sealing or the writing fails.
bool sealInto(const QByteArray& plaintext, const QString& password, const QString& output, QString* problem)
{
    const std::optional<QByteArray> sealed = ContainerSealer::seal(plaintext, password);
    if (!sealed) {
        *problem = u"cannot seal %1"_s.arg(output);
        return false;
    }
    const Result written = FileContent::writeUserFile(output, *sealed);
    if (!written) {
        *problem = written.reason();
    }
    return written.ok();
}

// sigtool builds NAME.cud from every NAME.* file in its working folder.
bool buildEngineDatabase(const QString& sourceFolder, const QString& name, const QString& output,
                         QString* problem)
{
    // Sources are matched by name prefix, so "main" picks up main.ndb and main.hdb. Finding none
    // is not an error and leaves no output, which build() detects by the file's absence.
    const QFileInfoList sources = QDir(sourceFolder).entryInfoList({name + u".*"_s}, QDir::Files, QDir::Name);
    if (sources.isEmpty()) {
        return true;
    }
    const QString sigtool = QStandardPaths::findExecutable(u"sigtool"_s);
    if (sigtool.isEmpty()) {
        *problem = u"sigtool (ClamAV) is not installed; it builds %1.cud"_s.arg(name);
        return false;
    }
    QTemporaryDir work;
    // Passed to sigtool as --datadir, so it points at an empty temporary folder rather than any
    // existing data folder.
    QTemporaryDir emptyDataFolder;
    if (!work.isValid() || !emptyDataFolder.isValid()) {
        *problem = u"cannot create a temporary folder"_s;
        return false;
    }
    for (const QFileInfo& source : sources) {
        QFile::copy(source.filePath(), work.filePath(source.fileName()));
    }
    // sigtool's build packs a COPYING file along with the sources, so one is written beside them.
    QFile copying(work.filePath(u"COPYING"_s));
    if (!copying.open(QIODevice::WriteOnly) || copying.write("Quorvex engine signatures.\n") < 0) {
        *problem = u"cannot write into %1"_s.arg(work.path());
        return false;
    }
    copying.close();

    QProcess process;
    process.setWorkingDirectory(work.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(sigtool, {u"--build=%1.cud"_s.arg(name), u"--unsigned"_s, u"--cvd-version=1"_s,
                            u"--no-cdiff"_s, u"--datadir=%1"_s.arg(emptyDataFolder.path())});
    // The line on standard input answers sigtool's prompt for a builder name. Closing the channel
    // means it cannot wait for more input.
    process.write("Quorvex\n");
    process.closeWriteChannel();
    const QString built = work.filePath(name + u".cud"_s);
    // Success needs all three: the process finishes within two minutes, it exits with 0, and the
    // .cud file is present afterwards.
    if (!process.waitForFinished(120000) || process.exitCode() != 0 || !QFileInfo::exists(built)) {
        *problem =
            u"sigtool could not build %1.cud: %2"_s.arg(name, QString::fromUtf8(process.readAll()).trimmed());
        return false;
    }
    const std::optional<QByteArray> data = FileContent::readAll(built, problem);
    if (!data) {
        return false;
    }
    const Result written = FileContent::writeUserFile(output, *data);
    if (!written) {
        *problem = written.reason();
    }
    return written.ok();
}

} // namespace

std::optional<QStringList> DatabaseSetBuilder::build(const QString& sourceFolder, const QString& outputFolder,
                                                     QString* problem)
{
    if (!QFileInfo(sourceFolder).isDir()) {
        *problem = u"%1 is not a folder"_s.arg(sourceFolder);
        return std::nullopt;
    }
    if (!QDir().mkpath(outputFolder)) {
        *problem = u"cannot create %1"_s.arg(outputFolder);
        return std::nullopt;
    }
    const QDir source(sourceFolder);
    const QDir output(outputFolder);
    QStringList written;

    // A source that readAll cannot return is skipped. Only a malware.xml that is present but does
    // not parse stops the build.
    if (const std::optional<QByteArray> rules = FileContent::readAll(source.filePath(u"malware.xml"_s))) {
        Accepts accepts;
        RuleDocumentParser loader;
        loader.delegate = &accepts;
        loader.loadData(*rules);
        if (!accepts.parsed) {
            *problem = u"malware.xml is not a valid rule document: %1"_s.arg(loader.errorString());
            return std::nullopt;
        }
        // The source bytes are sealed as read, not a re-serialised form of the parsed rules.
        if (!sealInto(*rules, DatabaseKeys::ruleDatabase(), output.filePath(u"malware.db"_s), problem)) {
            return std::nullopt;
        }
        written.append(u"malware.db"_s);
    }
    for (const QString& list : {u"live"_s, u"certs"_s, u"bundle"_s}) {
        if (const std::optional<QByteArray> text = FileContent::readAll(source.filePath(list + u".txt"_s))) {
            if (!sealInto(*text, DatabaseKeys::lists(), output.filePath(list + u".db"_s), problem)) {
                return std::nullopt;
            }
            written.append(list + u".db"_s);
        }
    }
    if (const std::optional<QByteArray> marker = FileContent::readAll(source.filePath(u"hash.check"_s))) {
        // This `written` is a Result local to the if and hides the list. The append below is
        // outside its scope and reaches the list again.
        if (const Result written = FileContent::writeUserFile(output.filePath(u"hash.check"_s), *marker); !written) {
            *problem = written.reason();
            return std::nullopt;
        }
        written.append(u"hash.check"_s);
    }
    // Engine sources are read from the engine subfolder. A name with no sources produces no .cud
    // file and stays off the list.
    for (const QString& name : {u"main"_s, u"daily"_s, u"bytecode"_s}) {
        const QString target = output.filePath(name + u".cud"_s);
        if (!buildEngineDatabase(source.filePath(u"engine"_s), name, target, problem)) {
            return std::nullopt;
        }
        if (QFileInfo::exists(target)) {
            written.append(name + u".cud"_s);
        }
    }
    return written;
}
