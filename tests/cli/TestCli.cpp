/*
 * Tests quorvex-cli end to end in two ways. Some runs go in this process through CommandLine with
 * a ScriptedTerminal; others start the built program from QUORVEX_CLI when signals, pipes, another
 * account or a clean environment matter. Each test builds a scanned system in one MacTree and uses
 * a second MacTree as the account's home, so grants, settings, the quarantine store and the
 * history stay inside the test. cliEnvironment and cliProcess give both kinds of run the same
 * home-derived paths. In these tests exit 0 means clean, 1 detections, 2 an error or refusal, 3
 * nothing scanned, 4 a removal that did not happen, 5 an incomplete engine scan and 130 a run
 * stopped by SIGINT.
 */
#include "TestCli.h"
#include "ScriptedTerminal.h"
#include "cli/CommandLine.h"
#include "base/FileContent.h"
#include "database/DatabaseKeys.h"

#include "database/ContainerSealer.h"
#include "platform/ProcessInfo.h"
#include "quarantine/QuarantineStore.h"
#include "support/HostilePlist.h"
#include "support/MacTree.h"
#include "support/PrivateBus.h"
#include "support/ProcessRun.h"
#include "support/SignedBundle.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The environment of quorvex-cli with its own home folder, so grants stay inside the test.
QProcessEnvironment cliEnvironment(const QString& home)
{
    // Starts from the runner's environment so PATH and the like remain. It then points HOME at the
    // test home and drops the variables that would otherwise choose the configuration folder, the
    // scanned root or the home in its place.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home);
    environment.remove(u"XDG_CONFIG_HOME"_s);
    environment.remove(u"QUORVEX_ROOT"_s);
    environment.remove(u"QUORVEX_HOME"_s);
    return environment;
}

// What quorvex-cli takes from the environment above, for a run in this process.
Environment cliProcess(const QString& home)
{
    // Sets each folder the program derives from HOME under the given home, matching the paths
    // these tests read later: the settings file under .config/Quorvex, and the quarantine and
    // history under .local/share/Quorvex/Quorvex.
    Environment process = Environment::fromProcess();
    // A null root means the real filesystem root, and the given home becomes the scanned system's
    // home.
    process.locations = SystemLocations(QString(), home);
    process.accountHome = home;
    process.documentsFolder = home + u"/Documents"_s;
    process.configFolder = home + u"/.config"_s;
    process.settingsFile = home + u"/.config/Quorvex/Quorvex.conf"_s;
    process.applicationDataFolder = home + u"/.local/share/Quorvex/Quorvex"_s;
    process.cacheFolder = home + u"/.cache/Quorvex/Quorvex"_s;
    return process;
}

// Runs a command line in this process, with standard input empty and not a terminal, as a
// script runs it.
ProcessRun runCli(const QStringList& arguments, const Environment& process)
{
    // Not a terminal and no answers: any question gets end of input, as in a script whose standard
    // input is empty.
    ScriptedTerminal terminal(false);
    ProcessRun run;
    // The program name goes first, where argv[0] would be.
    run.exitCode = CommandLine(process).run(QStringList{u"quorvex-cli"_s} + arguments, terminal);
    run.out = terminal.output;
    run.err = terminal.errors;
    return run;
}

ProcessRun runCli(const QStringList& arguments, const QString& home)
{
    return runCli(arguments, cliProcess(home));
}

// A home, a download with the test signature, a launch agent, a Firefox extension.
struct CliTree {
    // Four items that the rules below detect, and one clean file. The rules for the download and
    // the daemon also name content (ceSaCaut) that these files hold.
    CliTree()
    {
        tree.file(u"Users/ana/Library/LaunchAgents/com.pcv.hlpramc.plist"_s, "<plist/>");
        tree.file(u"Users/ana/Downloads/eicar.com"_s,
                  "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
        tree.file(u"Users/ana/Downloads/readme.txt"_s, "nothing here");
        tree.file(u"Library/LaunchDaemons/com.mughthesec.plist"_s, "<plist/>");
        tree.dir(
            u"Users/ana/Library/Application Support/Firefox/Profiles/x1.default/extensions/bad@adware.xpi"_s);
        // Five rules in document order. The one for Library/Nothing matches nothing, so a run
        // detects four items, reported in this order.
        rules = tree.file(u"rules.xml"_s, R"(<?xml version="1.0"?>
<rules>
  <virus name="Adware.Pirrit"><item tipul="locatia" undeSaCaut="home">Library/LaunchAgents/com.pcv.hlpramc.plist</item></virus>
  <virus name="EICAR-Test-File"><item tipul="locatia" undeSaCaut="home" ceSaCaut="EICAR-STANDARD-ANTIVIRUS-TEST-FILE">Downloads</item></virus>
  <ads_adware name="Adware.Mughthesec"><item tipul="signatureInLocatia" ceSaCaut="plist" filename="mughthesec">/Library/LaunchDaemons</item></ads_adware>
  <junk name="Nothing"><item tipul="locatia" undeSaCaut="home">Library/Nothing</item></junk>
  <ads_adware name="Adware.FirefoxExtension"><item tipul="locatia" undeSaCaut="firefoxProfile">extensions/bad@adware.xpi</item></ads_adware>
</rules>
)");
    }
    QStringList scan(const QStringList& extra = {}) const
    {
        // Global options come first, then extra ones such as --allow-access, then the quick scan
        // with this rule file and no update.
        return QStringList{u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s} + extra +
               QStringList{u"scan"_s, u"quick"_s, u"--rules"_s, rules, u"--no-update"_s};
    }
    MacTree tree;
    QString rules;
};

// Every file and folder under `root` with the content of each file, to compare trees.
QStringList treeListing(const QString& root)
{
    // Hidden and system entries are included. Each entry is recorded as its path relative to root,
    // '=', and its content, or "(folder)" when it is not a file that opens. Sorting makes two
    // listings comparable whatever order the iterator took.
    QStringList listing;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        const QByteArray content = it.fileInfo().isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : "(folder)";
        listing.append(path.mid(root.size()) + u'=' + QString::fromUtf8(content));
    }
    listing.sort();
    return listing;
}

// Reads a JSON array of strings; a value that is not an array gives an empty list.
QStringList strings(const QJsonValue& array)
{
    QStringList texts;
    for (const QJsonValue& value : array.toArray()) {
        texts.append(value.toString());
    }
    return texts;
}

} // namespace

void TestCli::removeAndExportTouchOnlyTheDetections()
{
    CliTree fixture;
    MacTree home;
    const QString root = fixture.tree.root();
    const QStringList detected{u"/Users/ana/Library/LaunchAgents/com.pcv.hlpramc.plist"_s,
                               u"/Users/ana/Downloads/eicar.com"_s, u"/Library/LaunchDaemons/com.mughthesec.plist"_s,
                               u"/Users/ana/Library/Application Support/Firefox/Profiles/x1.default/extensions/bad@adware.xpi"_s};
    // The expected tree after removal is the current one minus the four detected entries. Entries
    // are matched by the exact path followed by '=', so neighbours that share a prefix stay.
    QStringList expected = treeListing(root);
    for (const QString& path : detected) {
        expected.removeIf([&path](const QString& entry) { return entry.startsWith(path + u'='); });
    }
    const QString exported = home.path(u"out.txt"_s);
    // What an interrupted quarantine left is cleaned up, and said, before anything is kept.
    const QString stray = home.file(u".local/share/Quorvex/Quorvex/quarantine/0123456789abcdef0123456789abcdef.qvq.partial"_s, "half");

    // --allow-access for the scan, --remove with --yes so no confirmation is asked, JSON on
    // stdout, and the detections exported to a file.
    const ProcessRun run = runCli(fixture.scan({u"--allow-access"_s}) + QStringList{u"--remove"_s, u"--yes"_s, u"--json"_s,
                                                                                      u"--export"_s, exported},
                                  home.root());
    // Exit 1: detections were found, even though they were then removed.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(treeListing(root), expected);
    QFile list(exported);
    QVERIFY(list.open(QIODevice::ReadOnly));
    QStringList rooted;
    for (const QString& path : detected) {
        rooted.append(root + path);
    }
    // The export holds each detected path under the scanned root, one per line, each ended by a
    // newline.
    QCOMPARE(list.readAll(), (rooted.join(u'\n') + u'\n').toUtf8());

    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    const QJsonObject removal = result.value(u"removal"_s).toObject();
    QCOMPARE(strings(removal.value(u"removed"_s)), rooted);
    QCOMPARE(removal.value(u"message"_s).toString(),
             u"Moved into the quarantine: 4 items moved into the quarantine — restore them from Quarantine."_s);
    QVERIFY(strings(result.value(u"undeletable"_s)).isEmpty());
    QVERIFY2(run.err.contains(u"4 detected item(s) will be moved into the quarantine"_s), qPrintable(run.err));
    // The stray .partial copy is named and deleted before the quarantine takes anything.
    QVERIFY2(run.err.contains(u"An unfinished quarantined copy (0123456789abcdef0123456789abcdef.qvq.partial) was deleted"_s), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(stray));
    // Each one is kept, with the threat it was found as, and comes back whole.
    QCOMPARE(strings(removal.value(u"quarantined"_s)), rooted);
    const QString data = home.path(u".local/share/Quorvex/Quorvex"_s);
    QuarantineStore store(data);
    QString problem;
    // When the store cannot be read, entries fills problem and returns no value, so problem serves
    // as the failure message.
    const std::optional<QList<QuarantineEntry>> kept = store.entries(&problem);
    QVERIFY2(kept && kept->size() == 4, qPrintable(problem));
    // Entries follow detection order, so index 1 is the download found by the second rule.
    QCOMPARE(kept->at(1).path, u"/Users/ana/Downloads/eicar.com"_s);
    QCOMPARE(kept->at(1).threat, u"EICAR-Test-File"_s);
    // An empty target restores the item to its original path under the scanned root.
    QVERIFY2(store.restore(kept->at(1).id, QString(), &problem), qPrintable(problem));
    QVERIFY(QFileInfo(root + u"/Users/ana/Downloads/eicar.com"_s).isFile());

    // --permanently deletes for good: nothing more is kept.
    CliTree again;
    const ProcessRun deleted = runCli(
        again.scan({u"--allow-access"_s}) + QStringList{u"--remove"_s, u"--permanently"_s, u"--yes"_s, u"--json"_s},
        home.root());
    QCOMPARE(deleted.exitCode, 1);
    QVERIFY2(deleted.err.contains(u"4 detected item(s) will be deleted for good"_s), qPrintable(deleted.err));
    const QJsonObject gone = QJsonDocument::fromJson(deleted.out).object().value(u"removal"_s).toObject();
    QCOMPARE(strings(gone.value(u"removed"_s)).size(), 4);
    QVERIFY(strings(gone.value(u"quarantined"_s)).isEmpty());
    // Three entries: the permanent removal added none, and one of the four earlier entries was
    // restored.
    QCOMPARE(store.entries(&problem)->size(), 3);

    // Without a terminal to ask on and without --yes, nothing is removed.
    CliTree unconfirmed;
    const QStringList before = treeListing(unconfirmed.tree.root());
    // --remove without --yes and without a terminal gets no confirmation: exit 4 and an unchanged
    // tree.
    const ProcessRun refused = runCli(unconfirmed.scan({u"--allow-access"_s}) + QStringList{u"--remove"_s}, home.root());
    QCOMPARE(refused.exitCode, 4);
    QVERIFY2(refused.err.contains(u"nothing was removed"_s), qPrintable(refused.err));
    QCOMPARE(treeListing(unconfirmed.tree.root()), before);
}

void TestCli::whatCannotBeKeptIsNotRemoved()
{
    // A quarantine database that is not one: nothing can be kept, so nothing is removed.
    CliTree fixture;
    MacTree home;
    // 4096 bytes of 'x' where the quarantine database lives, a file that cannot be opened as a
    // database.
    const QString database = home.file(u".local/share/Quorvex/Quorvex/quorvex.sqlite"_s, QByteArray(4096, 'x'));
    const QStringList before = treeListing(fixture.tree.root());
    const ProcessRun run =
        runCli(fixture.scan({u"--allow-access"_s}) + QStringList{u"--remove"_s, u"--yes"_s, u"--json"_s}, home.root());
    // Exit 4 and the tree untouched. All four detections are listed as not quarantined, and the
    // message names the database's path.
    QCOMPARE(run.exitCode, 4);
    QCOMPARE(treeListing(fixture.tree.root()), before);
    const QJsonObject removal = QJsonDocument::fromJson(run.out).object().value(u"removal"_s).toObject();
    QCOMPARE(strings(removal.value(u"notQuarantined"_s)).size(), 4);
    const QString message = removal.value(u"message"_s).toString();
    QVERIFY2(message.startsWith(u"Malware was not deleted: It could not be put into the quarantine ("_s) &&
                 message.contains(database),
             qPrintable(message));
}

void TestCli::quarantineCommands()
{
    CliTree fixture;
    MacTree home;
    const QString root = fixture.tree.root();
    const ProcessRun removed =
        runCli(fixture.scan({u"--allow-access"_s}) + QStringList{u"--remove"_s, u"--yes"_s}, home.root());
    // This first run fills the quarantine with the four detections.
    QCOMPARE(removed.exitCode, 1);
    const QStringList system{u"--root"_s, root, u"--home"_s, u"/Users/ana"_s};

    const ProcessRun listed = runCli(system + QStringList{u"quarantine"_s, u"list"_s, u"--json"_s}, home.root());
    QCOMPARE(listed.exitCode, 0);
    const QJsonArray entries = QJsonDocument::fromJson(listed.out).array();
    // The list follows the order in which items were kept, so index 1 is the download. It is
    // larger than 60 bytes and carries a date.
    QCOMPARE(entries.size(), 4);
    const QJsonObject eicar = entries.at(1).toObject();
    QCOMPARE(eicar.value(u"path"_s).toString(), u"/Users/ana/Downloads/eicar.com"_s);
    QCOMPARE(eicar.value(u"threat"_s).toString(), u"EICAR-Test-File"_s);
    QVERIFY(eicar.value(u"size"_s).toInteger() > 60);
    QVERIFY(!eicar.value(u"date"_s).toString().isEmpty());
    // The id comes back as a JSON number and is passed as text to restore.
    const QString id = QString::number(eicar.value(u"id"_s).toInteger());
    const QString restoredFile = root + u"/Users/ana/Downloads/eicar.com"_s;

    // Something at the original path: refused with the reason, the item kept.
    fixture.tree.file(u"Users/ana/Downloads/eicar.com"_s, "new");
    const ProcessRun blocked = runCli(system + QStringList{u"quarantine"_s, u"restore"_s, id}, home.root());
    // Exit 2 while another file sits at the original path. Once that file is removed, the same
    // restore succeeds and brings the original bytes back.
    QCOMPARE(blocked.exitCode, 2);
    QVERIFY2(blocked.err.contains(u"already there"_s), qPrintable(blocked.err));
    QVERIFY(QFile::remove(restoredFile));
    const ProcessRun restored = runCli(system + QStringList{u"quarantine"_s, u"restore"_s, id}, home.root());
    QCOMPARE(restored.exitCode, 0);
    QFile file(restoredFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("EICAR-STANDARD-ANTIVIRUS-TEST-FILE"));
    // Restoring the same id again fails, since the entry is gone once it is restored.
    QCOMPARE(runCli(system + QStringList{u"quarantine"_s, u"restore"_s, id}, home.root()).exitCode, 2);

    // Deleting asks; without a terminal only --yes deletes.
    const ProcessRun unconfirmed = runCli(system + QStringList{u"quarantine"_s, u"delete"_s, u"--all"_s}, home.root());
    // delete --all without --yes and without a terminal deletes nothing: exit 2.
    QCOMPARE(unconfirmed.exitCode, 2);
    QVERIFY(unconfirmed.err.contains(u"nothing was deleted"_s));
    const ProcessRun deleted =
        runCli(system + QStringList{u"quarantine"_s, u"delete"_s, u"--all"_s, u"--yes"_s}, home.root());
    QCOMPARE(deleted.exitCode, 0);
    // Three entries remained after the restore, and all three are deleted.
    QVERIFY(deleted.out.contains("Deleted 3 quarantined item(s)"));
    // An empty quarantine lists nothing, and purge on it still succeeds.
    QVERIFY(runCli(system + QStringList{u"quarantine"_s, u"list"_s}, home.root()).out.isEmpty());
    QCOMPARE(runCli(system + QStringList{u"quarantine"_s, u"purge"_s}, home.root()).exitCode, 0);

    // Malformed quarantine commands, each exit 2: no subcommand, restore without an id, an id that
    // is not a number, and delete of an id with no entry.
    for (const QStringList& bad : {QStringList{u"quarantine"_s}, QStringList{u"quarantine"_s, u"restore"_s},
                                   QStringList{u"quarantine"_s, u"restore"_s, u"abc"_s},
                                   QStringList{u"quarantine"_s, u"delete"_s, u"7"_s}}) {
        QCOMPARE(runCli(system + bad, home.root()).exitCode, 2);
    }
}

void TestCli::anInterruptedRestoreLeavesNothingHalfWritten()
{
    // Kept through the store, then restored by the program and stopped part-way, with Ctrl-C or
    // killed: nothing is ever under the item's name but the whole item, the entry stays until it
    // is back, and what a killed restore left beside it goes at the next command.
    MacTree tree;
    // 48 MiB, so the restore takes long enough to be caught part-way. Every 4096th byte is set to
    // its block's index (byte 8192 to 2), so blocks differ and a misplaced block would fail the
    // final comparison.
    QByteArray content(48 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); i += 4096) {
        content[i] = char(i / 4096);
    }
    const QString item = tree.file(u"Users/ana/Downloads/large.dmg"_s, content);
    const QDir downloads(tree.path(u"Users/ana/Downloads"_s));
    // One round interrupts with SIGINT, which the program handles; the other uses SIGKILL, which
    // it cannot handle.
    for (const int signal : {SIGINT, SIGKILL}) {
        MacTree home;
        // Each round uses a fresh home whose store this process fills; afterwards the item is no
        // longer in Downloads.
        QuarantineStore store(home.path(u".local/share/Quorvex/Quorvex"_s));
        const QuarantineStore::Kept kept = store.quarantine(ScannedTree(tree.root()), item, u"T"_s, u"quick"_s);
        QVERIFY2(kept, qPrintable(kept.problem));
        QProcessEnvironment environment = cliEnvironment(home.root());
        // XDG_DATA_HOME points the separate program at the store this process filled.
        environment.insert(u"XDG_DATA_HOME"_s, home.path(u".local/share"_s));
        QProcess cli;
        cli.setProcessEnvironment(environment);
        cli.setStandardInputFile(QProcess::nullDevice());
        cli.start(qEnvironmentVariable("QUORVEX_CLI"), {u"quarantine"_s, u"restore"_s, QString::number(kept.id)});
        QVERIFY(cli.waitForStarted());
        // Stopped once the item has begun to come back beside its name, however slow the machine.
        const auto begun = [&downloads] {
            // The program's temporary copy is a hidden entry named .quorvex-restore-* beside the
            // item.
            return !downloads.entryList({u".quorvex-restore-*"_s}, QDir::AllEntries | QDir::Hidden).isEmpty();
        };
        QDeadlineTimer waiting(20000);
        // Polls every millisecond until that copy appears, the program ends, or 20 s pass.
        while (!begun() && cli.state() == QProcess::Running && !waiting.hasExpired()) {
            QThread::msleep(1);
        }
        // Only a program that is still running is signalled, and at that moment nothing may yet be
        // at the item's own name.
        if (cli.state() == QProcess::Running) {
            QVERIFY(!QFileInfo::exists(item));
            ::kill(static_cast<pid_t>(cli.processId()), signal);
        }
        QVERIFY(cli.waitForFinished(20000));
        QString problem;
        // SIGKILL shows as a crash exit, and a handled SIGINT as 130 (128 plus signal 2). Any
        // other ending means the restore finished before the signal.
        const bool stopped = cli.exitStatus() == QProcess::CrashExit || cli.exitCode() == 130;
        if (stopped) {
            QVERIFY(!QFileInfo::exists(item));
            QCOMPARE(store.entries(&problem)->size(), 1);
            // The next command cleans up what was left beside the item, then it comes back whole.
            const ProcessRun listed = runCli({u"quarantine"_s, u"list"_s}, home.root());
            QCOMPARE(listed.exitCode, 0);
            QVERIFY(!begun());
            QVERIFY2(store.restore(kept.id, QString(), &problem), qPrintable(problem));
        } else {
            // A restore that won the race exits 0 and leaves no entry.
            QCOMPARE(cli.exitCode(), 0);
            QVERIFY(store.entries(&problem)->isEmpty());
        }
        QFile restored(item);
        QVERIFY(restored.open(QIODevice::ReadOnly));
        // Either way, the file at the item's name ends up byte for byte the original.
        QVERIFY(restored.readAll() == content);
    }
}

void TestCli::killedWhileQuarantiningLosesNothing()
{
    // The program is killed at a different moment of the removal each round: every detected
    // file is then either still where it was or kept whole in the quarantine.
    constexpr int files = 40;
    // Five kill points, from 150 to 800 ms after the start.
    for (const int delay : {150, 300, 450, 600, 800}) {
        MacTree tree;
        QStringList originals;
        for (int i = 0; i < files; ++i) {
            // Forty 65536-byte files, each filled with one letter by index (f0 'a', f26 'a' again)
            // and followed by MARK, which the rule searches Downloads for.
            originals.append(tree.file(u"Users/ana/Downloads/f%1"_s.arg(i), QByteArray(65536, char('a' + i % 26)) + "MARK"));
        }
        const QString rules = tree.file(
            u"rules.xml"_s,
            "<db><virus name=\"T\"><item tipul=\"locatia\" undeSaCaut=\"home\" ceSaCaut=\"MARK\">Downloads</item>"
            "</virus></db>");
        MacTree home;
        QProcessEnvironment environment = cliEnvironment(home.root());
        environment.insert(u"XDG_DATA_HOME"_s, home.path(u".local/share"_s));
        QProcess cli;
        cli.setProcessEnvironment(environment);
        cli.setStandardInputFile(QProcess::nullDevice());
        cli.start(qEnvironmentVariable("QUORVEX_CLI"),
                  {u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s, u"scan"_s, u"quick"_s,
                   u"--rules"_s, rules, u"--no-update"_s, u"--remove"_s, u"--yes"_s});
        QVERIFY(cli.waitForStarted());
        QThread::msleep(static_cast<unsigned long>(delay));
        ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
        // SIGKILL gave the program no chance to finish; waiting collects its exit.
        QVERIFY(cli.waitForFinished(20000));

        const QString data = home.path(u".local/share/Quorvex/Quorvex"_s);
        QuarantineStore store(data);
        QString problem;
        // reconcile first settles what the killed run left. entries is read only if that
        // succeeded, and kept is empty when either step fails.
        const std::optional<QStringList> cleaned = store.reconcile(&problem);
        const std::optional<QList<QuarantineEntry>> kept = cleaned ? store.entries(&problem) : std::nullopt;
        if (!kept) {
            // Killed before the database was made: nothing can have been removed.
            for (const QString& original : std::as_const(originals)) {
                QVERIFY2(QFileInfo::exists(original), qPrintable(original));
            }
            continue;
        }
        // Every kept entry is settled so that each original ends up back in place.
        for (const QuarantineEntry& entry : *kept) {
            const QString original = tree.root() + entry.path;
            if (QFileInfo::exists(original)) {
                // Killed between its row and the removal: the original is still there.
                QVERIFY(store.remove(entry.id, &problem));
            } else {
                // Otherwise the original was moved and the kept copy is the only one, so it is
                // restored.
                QVERIFY2(store.restore(entry.id, QString(), &problem), qPrintable(problem));
            }
        }
        // Every one of the 40 files must exist with its exact content, whenever the kill came.
        for (int i = 0; i < files; ++i) {
            QFile file(originals.at(i));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(u"lost after %1 ms: %2"_s.arg(delay).arg(originals.at(i))));
            QCOMPARE(file.readAll(), QByteArray(65536, char('a' + i % 26)) + "MARK");
        }
    }
}

void TestCli::scansAreRecordedAndNewOnesMarked()
{
    CliTree fixture;
    MacTree home;
    // Each scan runs in process on the same home, so all of them share one history.
    const auto scan = [&] {
        const ProcessRun run = runCli(fixture.scan({u"--allow-access"_s}) + QStringList{u"--json"_s}, home.root());
        return std::pair(run, QJsonDocument::fromJson(run.out).object());
    };
    // The first scan has nothing to be compared with: nothing is new.
    auto [first, firstResult] = scan();
    QCOMPARE(first.exitCode, 1);
    for (const QJsonValue& row : firstResult.value(u"rows"_s).toArray()) {
        QCOMPARE(row.toObject().value(u"new"_s), QJsonValue(false));
    }
    QVERIFY(!firstResult.value(u"summary"_s).toString().contains(u"new"_s));
    // One more detection: it alone is new, and the summary counts it.
    const QString added = fixture.tree.file(u"Users/ana/Downloads/more.bin"_s, "EICAR-STANDARD-ANTIVIRUS-TEST-FILE");
    auto [second, secondResult] = scan();
    QStringList fresh;
    for (const QJsonValue& row : secondResult.value(u"rows"_s).toArray()) {
        if (row.toObject().value(u"new"_s).toBool()) {
            fresh.append(row.toObject().value(u"path"_s).toString());
        }
    }
    QCOMPARE(fresh, QStringList{added});
    // The summary ends with the count of detections that are new.
    QVERIFY2(secondResult.value(u"summary"_s).toString().endsWith(u"(1 new since the last scan)"_s),
             qPrintable(secondResult.value(u"summary"_s).toString()));

    // The history, newest first, and one scan with each detection and its state.
    const ProcessRun listed = runCli({u"history"_s, u"--json"_s}, home.root());
    QCOMPARE(listed.exitCode, 0);
    const QJsonArray scans = QJsonDocument::fromJson(listed.out).array();
    // Two scans are recorded, newest first, and a later scan has a higher id.
    QCOMPARE(scans.size(), 2);
    const QJsonObject newest = scans.first().toObject();
    QCOMPARE(newest.value(u"kind"_s).toString(), u"quick"_s);
    QCOMPARE(newest.value(u"exitStatus"_s).toInt(), 1);
    QCOMPARE(newest.value(u"detections"_s).toInt(), secondResult.value(u"rows"_s).toArray().size());
    QVERIFY(newest.value(u"id"_s).toInteger() > scans.last().toObject().value(u"id"_s).toInteger());
    const ProcessRun shown =
        runCli({u"history"_s, u"show"_s, QString::number(newest.value(u"id"_s).toInteger()), u"--json"_s}, home.root());
    QCOMPARE(shown.exitCode, 0);
    const QJsonArray detections = QJsonDocument::fromJson(shown.out).object().value(u"detectionList"_s).toArray();
    QCOMPARE(detections.size(), newest.value(u"detections"_s).toInt());
    // Every detection is still on disk, and only the added file is marked new.
    for (const QJsonValue& detection : detections) {
        QCOMPARE(detection.toObject().value(u"state"_s).toString(), u"still there"_s);
        QCOMPARE(detection.toObject().value(u"new"_s).toBool(), detection.toObject().value(u"path"_s).toString() == added);
    }
    // Malformed history commands, each exit 2: show without an id, a non-numeric id, a zero limit,
    // an unknown word, and an id with no scan.
    for (const QStringList& bad : {QStringList{u"history"_s, u"show"_s}, QStringList{u"history"_s, u"show"_s, u"x"_s},
                                   QStringList{u"history"_s, u"--limit"_s, u"0"_s}, QStringList{u"history"_s, u"what"_s},
                                   QStringList{u"history"_s, u"show"_s, u"999"_s}}) {
        QCOMPARE(runCli(bad, home.root()).exitCode, 2);
    }

    // A history that cannot be written: the scan's result and exit status stand, and it is said.
    const QString database = home.path(u".local/share/Quorvex/Quorvex/quorvex.sqlite"_s);
    QVERIFY(QFile::remove(database));
    // The write-ahead log and shared-memory files beside the database are removed too, so nothing
    // of the old database is left.
    QFile::remove(database + u"-wal"_s);
    QFile::remove(database + u"-shm"_s);
    // A folder at the database's path keeps the history from being opened.
    QVERIFY(QDir().mkpath(database));
    auto [unrecorded, unrecordedResult] = scan();
    // The scan's exit status and rows match the recorded scan before it; only a warning on stderr
    // says it was not recorded.
    QCOMPARE(unrecorded.exitCode, 1);
    QCOMPARE(unrecordedResult.value(u"rows"_s).toArray().size(), secondResult.value(u"rows"_s).toArray().size());
    QVERIFY2(unrecorded.err.contains(u"the scan was not recorded in the history"_s), qPrintable(unrecorded.err));
}

void TestCli::scheduledScansAreUnitsOfTheServiceManager()
{
    CliTree fixture;
    MacTree home;
    // No service manager runs in this runtime folder: the schedule takes effect at the next login.
    QTemporaryDir runtime;
    Environment process = cliProcess(home.root());
    // The units must name the built program, so its path from QUORVEX_CLI is set as the
    // command-line program.
    process.commandLineProgram = qEnvironmentVariable("QUORVEX_CLI");
    process.runtimeFolder = runtime.path();
    const QStringList where{u"--root"_s, fixture.tree.root(), u"--home"_s, u"/Users/ana"_s};
    const auto schedule = [&](const QStringList& arguments) {
        return runCli(where + QStringList{u"schedule"_s} + arguments, process);
    };
    // Someone else's unit beside ours stays through everything.
    const QString units = home.path(u".config/systemd/user"_s);
    QVERIFY(QDir().mkpath(units));
    QFile other(units + u"/other.service"_s);
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("[Service]\nExecStart=/bin/true\n") > 0);
    other.close();
    // The listing of the units folder before any schedule, to compare with after the refusals and
    // after off.
    const QStringList before = treeListing(home.path(u".config/systemd"_s));

    const QString inTree = fixture.tree.root() + u"/Users/ana"_s;
    // Refused schedules, each exit 2 with usage text: no arguments, no frequency, an unknown
    // frequency, the times 24:00 and 7:5, a full scan without a folder, a full scan of /Library
    // (neither the home nor an ancestor of it), off with an extra word, and status with an option.
    for (const QStringList& bad :
         {QStringList{}, QStringList{u"quick"_s}, QStringList{u"quick"_s, u"hourly"_s},
          QStringList{u"quick"_s, u"daily"_s, u"--at"_s, u"24:00"_s}, QStringList{u"quick"_s, u"daily"_s, u"--at"_s, u"7:5"_s},
          QStringList{u"full"_s, u"daily"_s}, QStringList{u"full"_s, fixture.tree.root() + u"/Library"_s, u"daily"_s},
          QStringList{u"off"_s, u"now"_s}, QStringList{u"status"_s, u"--at"_s, u"10:00"_s}}) {
        const ProcessRun refused = schedule(bad);
        QVERIFY2(refused.exitCode == 2 && refused.err.contains(u"usage:"_s), qPrintable(bad.join(u' ') + refused.err));
    }
    // None of the refusals wrote or removed anything in the units folder.
    QCOMPARE(treeListing(home.path(u".config/systemd"_s)), before);
    QCOMPARE(QString::fromUtf8(schedule({u"status"_s}).out), u"off\n"_s);

    // A daily quick scan: a timer that catches up on a missed run and a service that never competes.
    const ProcessRun set = schedule({u"quick"_s, u"daily"_s, u"--at"_s, u"07:30"_s});
    QVERIFY2(set.exitCode == 0, qPrintable(set.err));
    QVERIFY(set.out.startsWith("quick scan, daily at 07:30\n"));
    QVERIFY(set.out.contains("takes effect at the next login"));
    const QString service = units + u"/quorvex-scan.service"_s;
    const QString timer = units + u"/quorvex-scan.timer"_s;
    // The timer is enabled by a link in timers.target.wants that points at the unit file.
    QCOMPARE(QFileInfo(units + u"/timers.target.wants/quorvex-scan.timer"_s).symLinkTarget(), timer);
    const QByteArray timerText = *FileContent::readAll(timer);
    // Persistent=true makes a missed run start at the next chance; Nice=19 and the idle I/O class
    // keep the scan behind other work.
    QVERIFY(timerText.contains("\nOnCalendar=*-*-* 07:30:00\n") && timerText.contains("\nPersistent=true\n"));
    const QByteArray serviceText = *FileContent::readAll(service);
    QVERIFY(serviceText.contains("\nNice=19\n") && serviceText.contains("\nIOSchedulingClass=idle\n"));

    // The service manager's own check finds nothing to say of either unit.
    QTemporaryDir verifierRuntime;
    // systemd-analyze gets its own runtime folder and the test home, so it reads the units just
    // written.
    QProcessEnvironment verifierEnvironment = cliEnvironment(home.root());
    verifierEnvironment.insert(u"XDG_RUNTIME_DIR"_s, verifierRuntime.path());
    const auto verify = [&] {
        const ProcessRun verified = runProgram(u"systemd-analyze"_s, {u"--user"_s, u"verify"_s, service, timer},
                                               verifierEnvironment, 60000);
        // The lambda returns an empty string only for exit 0 with nothing printed. Otherwise it
        // returns the output, the errors and the exit code, so a failure shows what was said.
        return verified.exitCode == 0 && verified.out.isEmpty() && verified.err.isEmpty()
                   ? QString()
                   : QString::fromUtf8(verified.out) + verified.err + QString::number(verified.exitCode);
    };
    QCOMPARE(verify(), QString());

    // A scheduled scan asks nothing, even on a terminal that would answer: what was not granted
    // is not read.
    ScriptedTerminal terminal(true, {u"y"_s, u"y"_s, u"y"_s});
    // --scheduled, with three yes answers ready: the scan asks none of them and, with no grant,
    // lists no download.
    CommandLine(process).run(QStringList{u"quorvex-cli"_s} + where +
                                 QStringList{u"scan"_s, u"quick"_s, u"--no-update"_s, u"--scheduled"_s},
                             terminal);
    QVERIFY2(!terminal.errors.contains(u"Type y"_s), qPrintable(terminal.errors));
    QVERIFY(!terminal.output.contains("eicar.com"));

    // ExecStart as written, by a shell: a scheduled scan that asks nothing and is recorded.
    QCOMPARE(runCli(where + QStringList{u"grant"_s, u"home"_s}, process).exitCode, 0);
    QString execStart;
    for (const QByteArray& line : serviceText.split('\n')) {
        if (line.startsWith("ExecStart=")) {
            // mid(10) drops the ten characters of "ExecStart=", which leaves the command line
            // itself.
            execStart = QString::fromUtf8(line.mid(10));
        }
    }
    // The command starts with an absolute path and has no % specifiers, so a plain shell runs it
    // as written in the unit.
    QVERIFY(execStart.startsWith(u'/') && !execStart.contains(u'%'));
    // The desktop is told of the threats: a notification service of the test's own answers.
    PrivateBus bus;
    NotificationsRecorder notifications;
    // The recorder is registered as the notification service on a private bus, so the scan's
    // notification lands in received.
    QVERIFY(bus.isRunning() && notifications.registerOn(bus.connect(u"notifications"_s)));
    QProcessEnvironment scanEnvironment = cliEnvironment(home.root());
    // An update address on the local machine's port 9, where the test expects no server, keeps the
    // scan off the network.
    scanEnvironment.insert(u"QUORVEX_UPDATE_URL"_s, u"http://127.0.0.1:9/"_s);
    scanEnvironment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.busAddress());
    QProcess scheduled;
    scheduled.setProcessEnvironment(scanEnvironment);
    scheduled.setStandardInputFile(QProcess::nullDevice());
    // sh -c runs the ExecStart text exactly as written, quoting included.
    scheduled.start(u"/bin/sh"_s, {u"-c"_s, execStart});
    // The service answers on this thread: wait with the event loop running.
    QTRY_VERIFY_WITH_TIMEOUT(scheduled.state() == QProcess::NotRunning, 120000);
    QVERIFY2(scheduled.exitCode() == 1, scheduled.readAllStandardError().constData());
    QVERIFY(scheduled.readAllStandardOutput().contains("eicar.com"));
    // One notification, whose first line joins the title and the scan's name with '|'.
    QCOMPARE(notifications.received.size(), 1);
    QVERIFY2(notifications.received.first().startsWith(u"Quorvex: threats found|Scheduled quick scan\n"_s),
             qPrintable(notifications.received.first()));
    const QString status = QString::fromUtf8(schedule({u"status"_s}).out);
    // Status now adds the command that runs, and the last run with its exit status.
    QVERIFY2(status.startsWith(u"quick scan, daily at 07:30\nruns: "_s + execStart + u'\n') &&
                 status.contains(u"\nlast run: "_s) && status.contains(u"(exit status 1)"_s),
             qPrintable(status));
    const QJsonArray recorded = QJsonDocument::fromJson(runCli({u"history"_s, u"--json"_s}, process).out).array();
    // Two recorded scans: the --scheduled run on the terminal above, and this one.
    QCOMPARE(recorded.size(), 2);
    QCOMPARE(recorded.first().toObject().value(u"exitStatus"_s).toInt(), 1);

    // Replaced by a weekly full scan of the home folder; still nothing for the check to say.
    const ProcessRun full = schedule({u"full"_s, inTree, u"weekly"_s});
    QVERIFY2(full.exitCode == 0, qPrintable(full.err));
    // Said as the scanned system names the folder.
    QCOMPARE(schedule({u"status"_s}).out.split('\n').first(), "full scan of /Users/ana, weekly on Monday at 12:00");
    // weekly without a day or time gives Monday at 12:00: OnCalendar=Mon *-*-* 12:00:00.
    QVERIFY(FileContent::readAll(timer)->contains("\nOnCalendar=Mon *-*-* 12:00:00\n"));
    QCOMPARE(verify(), QString());

    // Off removes exactly what it wrote.
    QCOMPARE(schedule({u"off"_s}).exitCode, 0);
    // Only the other program's unit remains, as before any schedule.
    QCOMPARE(treeListing(home.path(u".config/systemd"_s)), before);
    QCOMPARE(QString::fromUtf8(schedule({u"status"_s}).out), u"off\n"_s);
    // A unit of that name that is not ours is never replaced.
    QFile foreign(service);
    QVERIFY(foreign.open(QIODevice::WriteOnly) && foreign.write("[Service]\nExecStart=/bin/false\n") > 0);
    foreign.close();
    // With a foreign unit at our name, both setting a schedule and off refuse with exit 2, and the
    // file keeps its bytes.
    QCOMPARE(schedule({u"quick"_s, u"daily"_s}).exitCode, 2);
    const ProcessRun kept = schedule({u"off"_s});
    QVERIFY2(kept.exitCode == 2 && kept.err.contains(u"is not one this program wrote"_s), qPrintable(kept.err));
    QCOMPARE(*FileContent::readAll(service), QByteArray("[Service]\nExecStart=/bin/false\n"));
}

void TestCli::theEngineServiceFromTheCommandLine()
{
    MacTree home;
    QTemporaryDir base;
    Environment process = cliProcess(home.root());
    // The engine service's socket and state go under this temporary base.
    process.engineServiceBase = base.path();
    const auto engine = [&](const QStringList& arguments) {
        return runCli(QStringList{u"engine"_s} + arguments, process);
    };
    // The guard stops the engine at the end, even when an assertion returns early.
    auto stopAtEnd = qScopeGuard([&] { engine({u"stop"_s}); });
    QCOMPARE(QString::fromUtf8(engine({u"status"_s}).out), u"stopped\n"_s);
    // Malformed engine commands, each exit 2: none, an unknown word, start with --json, and status
    // with an extra word.
    for (const QStringList& bad : {QStringList{}, QStringList{u"begin"_s}, QStringList{u"start"_s, u"--json"_s},
                                   QStringList{u"status"_s, u"now"_s}}) {
        QCOMPARE(engine(bad).exitCode, 2);
    }

    // Started, it answers with the store's signatures; a second start uses it.
    const ProcessRun started = engine({u"start"_s});
    // start prints ready, then the engine's version line.
    QVERIFY2(started.exitCode == 0 && started.out.startsWith("ready\nversion: ClamAV "), qPrintable(started.err));
    const QJsonObject status = QJsonDocument::fromJson(engine({u"status"_s, u"--json"_s}).out).object();
    QCOMPARE(status.value(u"state"_s).toString(), u"ready"_s);
    // The status reports at least two signatures, memory in use, and a socket under the base
    // folder.
    QVERIFY(status.value(u"signatures"_s).toInteger() >= 2);
    QVERIFY(status.value(u"memory"_s).toInteger() > 0);
    QVERIFY(status.value(u"socket"_s).toString().startsWith(base.path() + u"/quorvex-engine-"_s));
    // A second start uses the running engine: the same pid.
    QCOMPARE(engine({u"start"_s}).exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(engine({u"status"_s, u"--json"_s}).out).object().value(u"pid"_s),
             status.value(u"pid"_s));

    // Stopped: no engine of ours is left running.
    QCOMPARE(engine({u"stop"_s}).exitCode, 0);
    // After stop, the recorded pid no longer names a live process.
    QVERIFY(!ProcessInfo::isAlive(status.value(u"pid"_s).toInteger()));
    QCOMPARE(QString::fromUtf8(engine({u"status"_s}).out), u"stopped\n"_s);

    // As a program of its own whose output is read to its end: it returns, the engine goes on.
    QProcessEnvironment environment = cliEnvironment(home.root());
    environment.insert(u"QUORVEX_ENGINE_DIR"_s, base.path());
    const QString cli = qEnvironmentVariable("QUORVEX_CLI");
    // A second guard stops the engine that the separate program started, in case the test ends
    // early.
    auto stopProgramsEngine = qScopeGuard([&] { runProgram(cli, {u"engine"_s, u"stop"_s}, environment); });
    const ProcessRun piped =
        runProgram(u"/bin/sh"_s, {u"-c"_s, u"\"$0\" engine start | cat"_s, cli}, environment, 120000);
    QVERIFY2(piped.exitCode == 0 && piped.out.startsWith("ready\n"), qPrintable(piped.err));
    QCOMPARE(runProgram(cli, {u"engine"_s, u"stop"_s}, environment).out, QByteArray("stopped\n"));
    QCOMPARE(runProgram(cli, {u"engine"_s, u"status"_s}, environment).out, QByteArray("stopped\n"));
    // Once stopped, the engine leaves nothing in its base folder.
    QVERIFY(QDir(base.path()).isEmpty());

    // No engine installed: said, with how to install it.
    process.engineDaemon = base.path() + u"/no-such-clamd"_s;
    const ProcessRun missing = engine({u"start"_s});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.err.contains(u"apt-get install clamav-daemon"_s), qPrintable(missing.err));
}

void TestCli::allowedDetectionsAreNotThreats()
{
    CliTree fixture;
    MacTree home;
    const QString root = fixture.tree.root();
    const QStringList system{u"--root"_s, root, u"--home"_s, u"/Users/ana"_s};
    const auto allow = [&](const QStringList& arguments) {
        return runCli(system + QStringList{u"allow"_s} + arguments, home.root());
    };
    const auto scan = [&] {
        const ProcessRun run = runCli(fixture.scan({u"--allow-access"_s}) + QStringList{u"--json"_s}, home.root());
        return std::pair(run.exitCode, QJsonDocument::fromJson(run.out).object());
    };
    const QString agent = u"/Users/ana/Library/LaunchAgents/com.pcv.hlpramc.plist"_s;
    const QString eicar = u"/Users/ana/Downloads/eicar.com"_s;
    const QString daemon = u"/Library/LaunchDaemons/com.mughthesec.plist"_s;
    const QString extension = u"/Users/ana/Library/Application Support/Firefox/Profiles/x1.default/extensions/bad@adware.xpi"_s;

    // As the scanned system names it (every threat), as this machine names it (one threat), and a
    // threat that is not the one found.
    QCOMPARE(allow({u"add"_s, agent}).exitCode, 0);
    // This allowance gives the path under the root as this machine sees it and names one threat.
    // The next one names a threat the daemon is not found as, so it does not cover the daemon.
    QCOMPARE(allow({u"add"_s, root + eicar, u"--threat"_s, u"EICAR-Test-File"_s}).exitCode, 0);
    QCOMPARE(allow({u"add"_s, daemon, u"--threat"_s, u"Adware.Other"_s}).exitCode, 0);
    auto [status, result] = scan();
    QCOMPARE(status, 1);
    // The daemon and the extension remain threats; the agent and the download are listed as
    // allowed.
    QCOMPARE(strings(result.value(u"records"_s)),
             (QStringList{root + daemon + u":Adware.Mughthesec"_s, root + extension + u":Adware.FirefoxExtension"_s}));
    QCOMPARE(result.value(u"allowed"_s).toArray().size(), 2);
    QCOMPARE(result.value(u"allowed"_s).toArray().at(1).toObject().value(u"path"_s).toString(), root + eicar);

    // Only allowed detections: clean, and said.
    QCOMPARE(allow({u"add"_s, daemon}).exitCode, 0);
    // A path that starts with ~ is taken under the scanned home.
    QCOMPARE(allow({u"add"_s, u"~/Library/Application Support/Firefox/Profiles/x1.default/extensions/bad@adware.xpi"_s})
                 .exitCode,
             0);
    std::tie(status, result) = scan();
    QCOMPARE(status, 0);
    QVERIFY(strings(result.value(u"records"_s)).isEmpty());
    // Four allowed detections and none reported: exit 0, with the count in the summary.
    QCOMPARE(result.value(u"summary"_s).toString(), u"Your Mac is clean (4 allowed detections not reported)"_s);

    // A changed file is flagged again.
    QFile changed(root + eicar);
    QVERIFY(changed.open(QIODevice::Append));
    // One appended byte changes the file's hash, so the allowance recorded for the old content no
    // longer matches it.
    changed.write("\n");
    changed.close();
    std::tie(status, result) = scan();
    QCOMPARE(status, 1);
    QCOMPARE(strings(result.value(u"records"_s)), QStringList{root + eicar + u":EICAR-Test-File"_s});

    // The engine's records: its name with its blanks, allowed by the name alone.
    const QString downloads = root + u"/Users/ana/Downloads"_s;
    // An allowance by the engine's threat name for the changed file, given without --root. The
    // folder scan then reports that file as allowed, with exit 0.
    QCOMPARE(runCli({u"allow"_s, u"add"_s, downloads + u"/eicar.com"_s, u"--threat"_s, u"Quorvex.Test.Eicar.UNOFFICIAL"_s},
                    home.root())
                 .exitCode,
             0);
    const ProcessRun folder =
        runCli({u"scan"_s, u"folder"_s, downloads, u"--no-system-signatures"_s, u"--json"_s}, home.root());
    QCOMPARE(folder.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(folder.out).object().value(u"allowed"_s).toArray().size(), 1);

    // The list, and entries removed by id and by path.
    const QJsonArray listed = QJsonDocument::fromJson(allow({u"list"_s, u"--json"_s}).out).array();
    // Six entries: the agent, the download, the daemon twice (the wrong threat, then any threat),
    // the extension, and the engine's allowance.
    QCOMPARE(listed.size(), 6);
    QCOMPARE(listed.at(0).toObject().value(u"path"_s).toString(), agent);
    QCOMPARE(listed.at(0).toObject().value(u"threat"_s).toString(), QString());
    // Entries record the file's SHA-256 as 64 hex characters. The agent's entry has no threat,
    // since it allows every one.
    QCOMPARE(listed.at(1).toObject().value(u"sha256"_s).toString().size(), 64);
    QCOMPARE(allow({u"remove"_s, QString::number(listed.at(0).toObject().value(u"id"_s).toInteger())}).exitCode, 0);
    const ProcessRun byPath = allow({u"remove"_s, daemon});
    QCOMPARE(byPath.exitCode, 0);
    // Removing by path drops both daemon entries.
    QVERIFY2(byPath.out.contains("Removed 2 allowed item(s)"), byPath.out.constData());
    std::tie(status, result) = scan();
    // Three are reported: the agent, the daemon, and the download. The download's remaining
    // allowances cover only its old content or the engine's threat name.
    QCOMPARE(strings(result.value(u"records"_s)).size(), 3);

    // Bad input: nothing there, an unknown id or path, no word.
    for (const QStringList& arguments : {QStringList{u"add"_s, u"/Users/ana/nothing"_s}, QStringList{u"remove"_s, u"999"_s},
                                         QStringList{u"remove"_s, u"/Users/ana/nothing"_s}, QStringList{u"add"_s},
                                         QStringList{u"forget"_s, agent}}) {
        // Each refusal exits 2 with an error that starts with the allow prefix.
        const ProcessRun refused = allow(arguments);
        QVERIFY2(refused.exitCode == 2 && refused.err.startsWith(u"quorvex-cli: allow: "_s), qPrintable(arguments.join(u' ')));
    }
}

void TestCli::engineScansFromTheCommandLine()
{
    CliTree fixture;
    MacTree home;
    const QString root = fixture.tree.root();
    const QString downloads = root + u"/Users/ana/Downloads"_s;
    const QStringList engine{u"--no-system-signatures"_s, u"--json"_s};
    const QStringList system{u"--root"_s, root, u"--home"_s, u"/Users/ana"_s};
    // A clean file beside the detection, so a rescan has a file to take from the cache.
    fixture.tree.file(u"Users/ana/Downloads/tool.bin"_s, "a clean program");

    const ProcessRun folder = runCli(QStringList{u"scan"_s, u"folder"_s, downloads} + engine, home.root());
    QCOMPARE(folder.exitCode, 1);
    const QJsonObject result = QJsonDocument::fromJson(folder.out).object();
    QCOMPARE(result.value(u"scan"_s).toString(), u"folder"_s);
    // The engine's record is the path, ": ", the threat name, and a trailing blank.
    QCOMPARE(strings(result.value(u"records"_s)),
             QStringList{downloads + u"/eicar.com: Quorvex.Test.Eicar.UNOFFICIAL "_s});
    // toInt(-1) tells a missing fromCache field from a zero; a first scan reads every file.
    QCOMPARE(result.value(u"fromCache"_s).toInt(-1), 0);

    // Scanned again: the files found clean are not read again, the detection is; every file is
    // read with --no-cache, and once the kept verdicts are cleared.
    const auto fromCache = [&](const QStringList& extra) {
        const ProcessRun again = runCli(QStringList{u"scan"_s, u"folder"_s, downloads} + engine + extra, home.root());
        const QJsonObject said = QJsonDocument::fromJson(again.out).object();
        // Returns the fromCache count only when the rescan exits 1 with the same records as the
        // first scan, and -1 otherwise, so a changed verdict cannot pass as a cache count.
        return again.exitCode == 1 && strings(said.value(u"records"_s)) == strings(result.value(u"records"_s))
                   ? said.value(u"fromCache"_s).toInt(-1)
                   : -1;
    };
    const int unchanged = fromCache({});
    // (Where the temporary folder's file system keeps no trusted change times, nothing is kept.)
    QVERIFY(fixture.tree.keepsChangeTimes() ? unchanged > 0 : unchanged == 0);
    QCOMPARE(fromCache({u"--no-cache"_s}), 0);
    QCOMPARE(fromCache({}), unchanged);
    const ProcessRun cleared = runCli({u"cache"_s, u"clear"_s}, home.root());
    QCOMPARE(cleared.exitCode, 0);
    // After cache clear, the next scan reads every file again.
    QCOMPARE(fromCache({}), 0);

    // The full scan: the engine and the rules together, over the home folder of the scanned system.
    const ProcessRun full = runCli(system + QStringList{u"--allow-access"_s, u"scan"_s, u"full"_s, root + u"/Users/ana"_s,
                                                        u"--rules"_s, fixture.rules, u"--no-update"_s} +
                                       engine,
                                   home.root());
    QCOMPARE(full.exitCode, 1);
    const QStringList records = strings(QJsonDocument::fromJson(full.out).object().value(u"records"_s));
    QVERIFY2(records.contains(downloads + u"/eicar.com: Quorvex.Test.Eicar.UNOFFICIAL "_s), qPrintable(full.err));
    QVERIFY(records.contains(root + u"/Users/ana/Library/LaunchAgents/com.pcv.hlpramc.plist:Adware.Pirrit"_s));
    // In the history, newest first, with what ran and what they scanned (the five folder scans
    // above before the full scan).
    const QJsonArray recorded = QJsonDocument::fromJson(runCli({u"history"_s, u"--json"_s}, home.root()).out).array();
    // Six scans: the first folder scan, the four rescans through fromCache, and the full scan.
    QCOMPARE(recorded.size(), 6);
    QCOMPARE(recorded.at(0).toObject().value(u"kind"_s).toString(), u"full"_s);
    // The full scan records that both the rules and the engine ran, and which folder it covered.
    QCOMPARE(recorded.at(0).toObject().value(u"ran"_s).toString(), u"rules+engine"_s);
    QCOMPARE(recorded.at(0).toObject().value(u"target"_s).toString(), root + u"/Users/ana"_s);
    QCOMPARE(recorded.at(1).toObject().value(u"kind"_s).toString(), u"folder"_s);
    QCOMPARE(recorded.at(1).toObject().value(u"detections"_s).toInt(), 1);

    // A full scan covers the home folder or one of its ancestors only.
    const ProcessRun elsewhere = runCli(system + QStringList{u"scan"_s, u"full"_s, downloads}, home.root());
    // Downloads is inside the home, neither the home nor an ancestor of it: exit 2, with the
    // folders a full scan could cover, the root first.
    QCOMPARE(elsewhere.exitCode, 2);
    QVERIFY2(elsewhere.err.contains(u"a full scan covers one of: "_s + root + u", "_s), qPrintable(elsewhere.err));

    // No engine kept loaded: clamscan, and said once; no engine at all: an error with how to
    // install one, never clean.
    Environment noEngine = cliProcess(home.root());
    // With no daemon at this path, the scan falls back to clamscan, says so once on stderr, and
    // still finds the detection.
    noEngine.engineDaemon = root + u"/no-such-clamd"_s;
    const ProcessRun fallback =
        runCli(QStringList{u"scan"_s, u"folder"_s, downloads, u"--no-system-signatures"_s}, noEngine);
    QCOMPARE(fallback.exitCode, 1);
    QCOMPARE(fallback.err.count(u"clamd (the engine kept loaded) is not installed"_s), 1);
    // With no clamscan either, the run ends with exit 2 and a hint on how to install one, not a
    // clean result.
    noEngine.engineProgram = root + u"/no-such-clamscan"_s;
    const ProcessRun missing = runCli(QStringList{u"scan"_s, u"folder"_s, downloads}, noEngine);
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.err.contains(u"neither clamd nor clamscan was found (Debian: apt-get install"_s),
             qPrintable(missing.err));
    // Forcing clamscan on a quick scan, or clamd on a folder scan, is refused with exit 2.
    QCOMPARE(runCli(QStringList{u"scan"_s, u"quick"_s, u"--engine"_s, u"clamscan"_s}, home.root()).exitCode, 2);
    QCOMPARE(runCli(QStringList{u"scan"_s, u"folder"_s, downloads, u"--engine"_s, u"clamd"_s}, home.root()).exitCode, 2);
}

void TestCli::updateFromAServer()
{
    // A publisher's update: the archive built by the database tool, served over HTTP.
    QTemporaryDir served;
    // The database tool packs the shipped databases from the source tree into temp.zip in the
    // served folder.
    const ProcessRun built = runProgram(qEnvironmentVariable("QUORVEX_DBTOOL"),
                                        {u"build-update"_s, qEnvironmentVariable("QUORVEX_SOURCE_DIR") +
                                                                  u"/resources/databases"_s,
                                         served.path() + u"/temp.zip"_s});
    QCOMPARE(built.exitCode, 0);
    QFile marker(served.path() + u"/hash.check"_s);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    // The served version marker. The first update installs the archive; the second compares
    // against the marker copied from that install.
    marker.write("2099.01.01-1\n");
    marker.close();
    QProcess server;
    server.setWorkingDirectory(served.path());
    // Unbuffered (-u): through a pipe Python would keep its banner, and the port with it.
    server.start(u"python3"_s, {u"-u"_s, u"-m"_s, u"http.server"_s, u"0"_s, u"--bind"_s, u"127.0.0.1"_s});
    // The server was asked for port 0, so the system picks a free port, which its banner names.
    QVERIFY(server.waitForStarted());
    const auto stop = qScopeGuard([&server] {
        server.kill();
        server.waitForFinished();
    });
    // The port it took, from its first line ("Serving HTTP on 127.0.0.1 port N ...").
    QByteArray banner;
    // Reads both streams until a line with "port " arrives, or until 30 s pass without output.
    while (!banner.contains("port ") && server.waitForReadyRead(30000)) {
        banner += server.readAllStandardOutput() + server.readAllStandardError();
    }
    const QRegularExpressionMatch port = QRegularExpression(u"port (\\d+)"_s).match(QString::fromUtf8(banner));
    QVERIFY2(port.hasMatch(), banner.constData());

    // A home whose path holds a blank and a quote: the archive's path does too.
    MacTree tree;
    // A home whose path holds a blank and an apostrophe.
    const QString home = tree.dir(u"with space's home"_s);
    Environment process = cliProcess(home);
    // The in-process run takes the server's address from the Environment; the separate program
    // below takes it from QUORVEX_UPDATE_URL.
    process.updateServer = u"http://127.0.0.1:"_s + port.captured(1);
    const ProcessRun first = runCli({u"update"_s}, process);
    QCOMPARE(first.exitCode, 0);
    QVERIFY2(first.out.contains("Update done"), first.out.constData());
    // The archive's marker is the installed one now; served as the current version, it is up to date.
    QFile installed(home + u"/Documents/Varo/hash/hash.check"_s);
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    // Serving the installed marker makes the server's version equal to the installed one.
    marker.write(installed.readAll());
    marker.close();
    const ProcessRun second = runCli({u"update"_s}, process);
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.out.contains("Your database is up to date"), second.out.constData());

    // Nobody there: exit 2 with the reason (the program itself, which takes the address from
    // QUORVEX_UPDATE_URL).
    QProcessEnvironment environment = cliEnvironment(home);
    // Port 9 on the local machine, where the test expects nothing to answer.
    environment.insert(u"QUORVEX_UPDATE_URL"_s, u"http://127.0.0.1:9"_s);
    const ProcessRun unavailable = runProgram(qEnvironmentVariable("QUORVEX_CLI"), {u"update"_s}, environment, 60000);
    QCOMPARE(unavailable.exitCode, 2);
    QVERIFY(unavailable.out.contains("Update server unavailable"));
}

void TestCli::watchPrintsListedApplications()
{
    MacTree tree;
    tree.dir(u"Users/ana"_s);
    tree.dir(u"Applications"_s);
    // An agent there before watching starts: never reported.
    tree.file(u"Users/ana/Library/LaunchAgents/com.example.old.plist"_s,
              "<plist version=\"1.0\"><dict><key>Label</key><string>com.example.old</string></dict></plist>");
    const QString loginItems = u"Users/ana/Library/Application Support/com.apple.backgroundtaskmanagementagent"_s;
    tree.dir(loginItems);
    MacTree home;
    // A live list of our own, sealed with the database tool, in the store.
    const QString list = tree.file(u"live.txt"_s, "/Applications/Listed.app\n");
    const QString store = home.path(u"Documents/Varo/LiveDetection"_s);
    QDir().mkpath(store);
    // The list is sealed with the lists key into live.db in the store, where watch reads it.
    const ProcessRun sealed = runProgram(qEnvironmentVariable("QUORVEX_DBTOOL"),
                                         {u"seal"_s, u"--password"_s, DatabaseKeys::lists(), list, store + u"/live.db"_s});
    QCOMPARE(sealed.exitCode, 0);

    QProcess watch;
    watch.setProcessEnvironment(cliEnvironment(home.root()));
    watch.start(qEnvironmentVariable("QUORVEX_CLI"), {u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s,
                                                     u"--allow-access"_s, u"watch"_s});
    QVERIFY(watch.waitForStarted());
    QByteArray said;
    // Waits up to 100 × 100 ms, about 10 s, for watch to say on stderr that it is watching.
    for (int i = 0; i < 100 && !said.contains("watching"); ++i) {
        watch.waitForReadyRead(100);
        said += watch.readAllStandardError();
    }
    QVERIFY2(said.contains("watching"), said.constData());
    // Two new applications; only the listed one is reported, once, with its path under the tree.
    tree.dir(u"Applications/Unlisted.app"_s);
    tree.dir(u"Applications/Listed.app/Contents"_s);
    QByteArray out;
    // Reads for up to 15 s, until the first full line arrives.
    for (int i = 0; i < 150 && !out.contains('\n'); ++i) {
        watch.waitForReadyRead(100);
        out += watch.readAllStandardOutput();
    }
    QCOMPARE(out, "Quorvex has identified a suspicious application: " +
                      QFile::encodeName(tree.path(u"Applications/Listed.app"_s)) + '\n');

    // A new launch agent, written as installers do (elsewhere, then moved in): said once, with its
    // program and who signed it.
    const QString written = tree.file(u"Users/ana/agent.tmp"_s,
                                      "<plist version=\"1.0\"><dict><key>Label</key><string>com.example.new</string>"
                                      "<key>Program</key><string>/Users/ana/bin/helper</string></dict></plist>");
    tree.file(u"Users/ana/bin/helper"_s, "#!/bin/sh\n");
    // rename moves the finished plist in all at once.
    QVERIFY(QFile::rename(written, tree.path(u"Users/ana/Library/LaunchAgents/com.example.new.plist"_s)));
    out.clear();
    for (int i = 0; i < 150 && !out.contains("New launch agent"); ++i) {
        watch.waitForReadyRead(100);
        out += watch.readAllStandardOutput();
    }
    // Three more seconds catch any second report of the agent before the check.
    watch.waitForReadyRead(3000);
    out += watch.readAllStandardOutput();
    // (The applications folder's check may say its listed application again meanwhile.)
    QByteArrayList agents = out.split('\n');
    // Only lines starting "New " are kept, which drops any repeated application line.
    agents.removeIf([](const QByteArray& line) { return !line.startsWith("New "); });
    QCOMPARE(agents, QByteArrayList{"New launch agent: com.example.new: /Users/ana/bin/helper (unsigned)"});

    // The system's file of login items rewritten: each of its items said once.
    tree.file(u"Users/ana/Library/Application Support/sync/sync"_s, "#!/bin/sh\n");
    // The sample login items file from the test data is copied in under a temporary name, then
    // renamed over the watched path.
    QVERIFY(QFile::copy(QStringLiteral(QUORVEX_TEST_DATA_DIR) + u"/login-items/backgrounditems.btm"_s,
                        tree.path(u"Users/ana/items.tmp"_s)));
    QVERIFY(QFile::rename(tree.path(u"Users/ana/items.tmp"_s), tree.path(loginItems + u"/backgrounditems.btm"_s)));
    out.clear();
    // Waits until four login items are reported, or 15 s pass.
    for (int i = 0; i < 150 && out.count("New login item") < 4; ++i) {
        watch.waitForReadyRead(100);
        out += watch.readAllStandardOutput();
    }
    watch.waitForReadyRead(3000);
    out += watch.readAllStandardOutput();
    agents = out.split('\n');
    agents.removeIf([](const QByteArray& line) { return !line.startsWith("New "); });
    QCOMPARE(agents.size(), 4);
    // One of the four names the sync program, unsigned, at its path in the scanned home.
    QVERIFY2(agents.contains("New login item: sync: /Users/ana/Library/Application Support/sync/sync (unsigned)"), out.constData());
    ::kill(pid_t(watch.processId()), SIGINT);
    QVERIFY(watch.waitForFinished(10000));
    // SIGINT ends watch with exit 0.
    QCOMPARE(watch.exitCode(), 0);

    // No applications folder to watch: said, exit 2.
    MacTree bare;
    bare.dir(u"Users/ana"_s);
    // A tree with a home but no Applications folder: exit 2 with the reason.
    const ProcessRun nothing = runCli({u"--root"_s, bare.root(), u"--home"_s, u"/Users/ana"_s, u"watch"_s}, home.root());
    QCOMPARE(nothing.exitCode, 2);
    QVERIFY(nothing.err.contains(u"The applications folder cannot be watched"_s));
}

void TestCli::cleanBrowserAndLoginItem()
{
    MacTree tree;
    tree.file(u"Applications/Safari.app/Contents/Info.plist"_s,
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
              "<string>com.apple.Safari</string></dict></plist>");
    const QString extension = tree.file(u"Users/ana/Library/Safari/Extensions/bad.safariextz"_s, "x");
    const QString kept = tree.file(u"Users/ana/Library/Safari/Bookmarks.plist"_s, "x");
    MacTree home;
    const QStringList system{u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s};

    // Without a terminal to confirm on and without --yes: nothing goes.
    const ProcessRun asked = runCli(system + QStringList{u"clean-browser"_s, u"safari"_s}, home.root());
    // Without --yes and without a terminal, the clean is refused: exit 2, and the extension is
    // still there.
    QCOMPARE(asked.exitCode, 2);
    QVERIFY(QFileInfo::exists(extension));
    const ProcessRun cleaned = runCli(system + QStringList{u"clean-browser"_s, u"safari"_s, u"--yes"_s}, home.root());
    QCOMPARE(cleaned.exitCode, 0);
    // The output names each removed path, here the Extensions folder, and ends with "Clean
    // complete"; the bookmarks beside it remain.
    QVERIFY(cleaned.out.contains(QByteArray("Removed: " + QFile::encodeName(tree.path(u"Users/ana/Library/Safari/Extensions"_s)))));
    QVERIFY(cleaned.out.endsWith("Clean complete\n"));
    QVERIFY(!QFileInfo::exists(extension));
    QVERIFY(QFileInfo::exists(kept));
    const ProcessRun missing = runCli(system + QStringList{u"clean-browser"_s, u"chrome"_s, u"--yes"_s}, home.root());
    QCOMPARE(missing.exitCode, 2);
    // A browser whose application is absent: exit 2 with the reason.
    QVERIFY(missing.err.contains(u"Chrome is not installed"_s));

    // The login item: the autostart entry of the quorvex beside quorvex-cli.
    QProcessEnvironment environment = cliEnvironment(home.root());
    // XDG_CONFIG_HOME decides where the separate program writes its autostart entry.
    environment.insert(u"XDG_CONFIG_HOME"_s, home.path(u"config"_s));
    const QString cli = qEnvironmentVariable("QUORVEX_CLI");
    QCOMPARE(runProgram(cli, {u"login-item"_s, u"status"_s}, environment).out, "off\n");
    QCOMPARE(runProgram(cli, {u"login-item"_s, u"on"_s}, environment).exitCode, 0);
    // on writes config/autostart/quorvex.desktop, and status reads it back.
    QVERIFY(QFileInfo::exists(home.path(u"config/autostart/quorvex.desktop"_s)));
    QCOMPARE(runProgram(cli, {u"login-item"_s, u"status"_s}, environment).out, "on\n");
    QCOMPARE(runProgram(cli, {u"login-item"_s, u"off"_s}, environment).exitCode, 0);
    QCOMPARE(runProgram(cli, {u"login-item"_s, u"status"_s}, environment).out, "off\n");
}

void TestCli::quickScanOfATreeGivesTheRecordsInRuleOrder()
{
    CliTree fixture;
    MacTree home;
    const ProcessRun run =
        runCli(fixture.scan({u"--allow-access"_s}) + QStringList{u"--json"_s}, home.root());
    QCOMPARE(run.exitCode, 1);

    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    const QString root = fixture.tree.root();
    // Each record is the path, ':' and the threat, in the order of the rules that found them.
    const QStringList expected{
        root + u"/Users/ana/Library/LaunchAgents/com.pcv.hlpramc.plist:Adware.Pirrit"_s,
        root + u"/Users/ana/Downloads/eicar.com:EICAR-Test-File"_s,
        root + u"/Library/LaunchDaemons/com.mughthesec.plist:Adware.Mughthesec"_s,
        root +
            u"/Users/ana/Library/Application Support/Firefox/Profiles/x1.default/extensions/bad@adware.xpi:Adware.FirefoxExtension"_s,
    };
    QStringList records;
    for (const QJsonValue& record : result.value(u"records"_s).toArray()) {
        records.append(record.toString());
    }
    QCOMPARE(records, expected);
    QCOMPARE(result.value(u"scan"_s).toString(), u"quick"_s);
    QCOMPARE(result.value(u"summary"_s).toString(), u"We have detected: 4 viruses hidden into your Mac"_s);
    const QJsonArray rows = result.value(u"rows"_s).toArray();
    QCOMPARE(rows.size(), 4);
    // Rows carry the same detections as objects with a path and a name; index 2 is the daemon.
    QCOMPARE(rows.at(2).toObject().value(u"path"_s).toString(),
             root + u"/Library/LaunchDaemons/com.mughthesec.plist"_s);
    QCOMPARE(rows.at(2).toObject().value(u"name"_s).toString(), u"Adware.Mughthesec"_s);
    QVERIFY(result.value(u"undeletable"_s).toArray().isEmpty());
}

void TestCli::quickScanRowsAndSummaryAsText()
{
    CliTree fixture;
    MacTree home;
    const ProcessRun run = runCli(fixture.scan({u"--allow-access"_s}), home.root());
    QCOMPARE(run.exitCode, 1);
    // The text output is one tab-separated row per detection plus the summary: five non-empty
    // lines.
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.first(),
             fixture.tree.root() + u"/Users/ana/Library/LaunchAgents/com.pcv.hlpramc.plist\tAdware.Pirrit"_s);
    QCOMPARE(lines.last(), u"We have detected: 4 viruses hidden into your Mac"_s);

    // Nothing left to find: clean, exit 0.
    const MacTree empty;
    // The scanned system is emptied down to a bare home, so there is nothing to detect: exit 0 and
    // a single line.
    QDir(fixture.tree.path(u"Users"_s)).removeRecursively();
    QDir(fixture.tree.path(u"Library"_s)).removeRecursively();
    fixture.tree.dir(u"Users/ana"_s);
    const ProcessRun clean = runCli(fixture.scan({u"--allow-access"_s}), home.root());
    QCOMPARE(clean.exitCode, 0);
    QCOMPARE(QString::fromUtf8(clean.out), u"Your Mac is clean\n"_s);
}

// Malformed and empty rule files report that they could not be opened. "-" stands for a path with
// no file there, which reports cannot read.
void TestCli::brokenRuleDocumentsExitWithAnError_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");
    QTest::newRow("malformed") << QByteArray("<rules><virus name=\"A\"><item>x</virus>")
                               << u"could not be opened"_s;
    QTest::newRow("empty") << QByteArray() << u"could not be opened"_s;
    QTest::newRow("missing") << QByteArray("-") << u"cannot read"_s;
}

void TestCli::brokenRuleDocumentsExitWithAnError()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    MacTree tree;
    tree.dir(u"Users/ana"_s);
    const QString rules = document == "-" ? tree.path(u"missing.xml"_s) : tree.file(u"rules.xml"_s, document);
    const ProcessRun run =
        runCli({u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s, u"scan"_s,
                u"quick"_s, u"--rules"_s, rules, u"--json"_s, u"--no-update"_s},
               tree.root());
    // Exit 2 with the message on stderr, and in the JSON a failed verdict, the same error and no
    // rows.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Scripts get the object: the verdict and the reason.
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(result.value(u"verdict"_s).toString(), u"failed"_s);
    QVERIFY2(result.value(u"error"_s).toString().contains(message), run.out.constData());
    QVERIFY(result.value(u"rows"_s).toArray().isEmpty());
}

// Each row is a command line that must end with exit 2 and the usage text.
void TestCli::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{u"frobnicate"_s};
    QTest::newRow("unknown global option") << QStringList{u"--nope"_s, u"scan"_s, u"quick"_s};
    QTest::newRow("unknown scan") << QStringList{u"scan"_s, u"sideways"_s};
    QTest::newRow("full scan of what") << QStringList{u"scan"_s, u"full"_s};
    QTest::newRow("folder that is not there") << QStringList{u"scan"_s, u"folder"_s, u"/nonexistent/x"_s};
    QTest::newRow("unknown scan option") << QStringList{u"scan"_s, u"quick"_s, u"--fast"_s};
    QTest::newRow("rules without a file") << QStringList{u"scan"_s, u"quick"_s, u"--rules"_s};
    QTest::newRow("root that is not a folder")
        << QStringList{u"--root"_s, u"/nonexistent/x"_s, u"scan"_s, u"quick"_s};
    QTest::newRow("relative home") << QStringList{u"--home"_s, u"Users/ana"_s, u"scan"_s, u"quick"_s};
    // The variable is checked as the option is: it would reach a timer's command line.
    QTest::newRow("a home variable that is no path") << QStringList{u"HOME=;"_s, u"schedule"_s, u"quick"_s, u"daily"_s};
    QTest::newRow("grant what") << QStringList{u"grant"_s, u"everything"_s};
    QTest::newRow("yes without remove") << QStringList{u"scan"_s, u"quick"_s, u"--yes"_s};
    QTest::newRow("export without a file") << QStringList{u"scan"_s, u"quick"_s, u"--export"_s};
}

void TestCli::badArguments()
{
    QFETCH(QStringList, arguments);
    MacTree home;
    Environment process = cliProcess(home.root());
    // A leading "HOME=" argument is not passed on. Its text after those five characters becomes
    // the scanned system's home, here ";".
    if (arguments.value(0).startsWith(u"HOME="_s)) {
        process.locations = SystemLocations(QString(), arguments.takeFirst().mid(5));
    }
    const ProcessRun run = runCli(arguments, process);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.contains(u"usage: quorvex-cli"_s));
}

void TestCli::quietWithoutRuntimeFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("version") << QStringList{u"--version"_s} << QByteArray("quorvex-cli 0.");
    QTest::newRow("help") << QStringList{u"--help"_s} << QByteArray("usage: ");
    QTest::newRow("schedule status") << QStringList{u"schedule"_s, u"status"_s} << QByteArray("off");
}

void TestCli::quietWithoutRuntimeFolder()
{
    // Run from cron, su or ssh, no session sets XDG_RUNTIME_DIR: nothing is said of it.
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, shown);
    MacTree home;
    QProcessEnvironment environment = cliEnvironment(home.root());
    // Removed, so the program runs as it would outside a session.
    environment.remove(u"XDG_RUNTIME_DIR"_s);
    const ProcessRun run = runProgram(qEnvironmentVariable("QUORVEX_CLI"), arguments, environment);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(shown), run.out.constData());
    // Stderr stays empty: nothing is said about the missing runtime folder.
    QCOMPARE(run.err, QString());
}

void TestCli::withoutAccessContentRulesWarnAndFindNothing()
{
    CliTree fixture;
    MacTree home;
    const ProcessRun run = runCli(fixture.scan() + QStringList{u"--json"_s}, home.root());
    // Without --allow-access or a grant, the run warns once about the home and still exits 1.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"warning: no access to "_s + fixture.tree.root() + u"/Users/ana"_s),
             qPrintable(run.err));
    QCOMPARE(run.err.count(u"warning:"_s), 1);
    // The way to grant it names the program as it was started, which need not be on the PATH.
    const QString program = qEnvironmentVariable("QUORVEX_CLI");
    // Run as a separate program, so the grant hint can name the path the program was started by.
    const ProcessRun started = runProgram(program, fixture.scan(), cliEnvironment(home.root()));
    QCOMPARE(started.exitCode, 1);
    QVERIFY2(started.err.contains(u"Grant it with '"_s + program + u" grant home|applications|whole'"_s),
             qPrintable(started.err));
    const QJsonArray records = QJsonDocument::fromJson(run.out).object().value(u"records"_s).toArray();
    // Presence rules need no access; the signature rules find nothing.
    QCOMPARE(records.size(), 2);
    QVERIFY(records.at(0).toString().endsWith(u":Adware.Pirrit"_s));
}

void TestCli::grantRecordsTheFolder()
{
    CliTree fixture;
    MacTree home;
    const QStringList where{u"--root"_s, fixture.tree.root(), u"--home"_s, u"/Users/ana"_s};
    const ProcessRun granted = runCli(where + QStringList{u"grant"_s, u"home"_s}, home.root());
    QCOMPARE(granted.exitCode, 0);

    const QSettings defaults(home.root() + u"/.config/Quorvex/Quorvex.conf"_s, QSettings::IniFormat);
    QCOMPARE(defaults.value(u"bd_file://"_s + fixture.tree.root() + u"/Users/ana/"_s).toByteArray(),
             (fixture.tree.root() + u"/Users/ana"_s).toUtf8());

    // With the grant in place the signature rules run without asking.
    const ProcessRun run = runCli(fixture.scan() + QStringList{u"--json"_s}, home.root());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(!run.err.contains(u"warning"_s), qPrintable(run.err));
    QCOMPARE(QJsonDocument::fromJson(run.out).object().value(u"records"_s).toArray().size(), 4);

    const ProcessRun whole = runCli(where + QStringList{u"grant"_s, u"whole"_s}, home.root());
    QCOMPARE(whole.exitCode, 0);
    const QSettings after(home.root() + u"/.config/Quorvex/Quorvex.conf"_s, QSettings::IniFormat);
    // grant whole stores permisWholeHDD as "Permis", and with it scans also run without warnings.
    QCOMPARE(after.value(u"permisWholeHDD"_s).toString(), u"Permis"_s);
    const ProcessRun all = runCli(fixture.scan() + QStringList{u"--json"_s}, home.root());
    QVERIFY2(!all.err.contains(u"warning"_s), qPrintable(all.err));
    QCOMPARE(QJsonDocument::fromJson(all.out).object().value(u"records"_s).toArray().size(), 4);

    // A home that does not exist under the root cannot be granted: exit 2.
    const ProcessRun missing =
        runCli({u"--root"_s, fixture.tree.root(), u"--home"_s, u"/Users/nobody"_s, u"grant"_s, u"home"_s},
               home.root());
    QCOMPARE(missing.exitCode, 2);
    QVERIFY(missing.err.contains(u"Access to your files/folder is needed"_s));
}

void TestCli::quickScanWithTheShippedDatabase()
{
    // The account's home is the scanned home: the store goes into its Documents folder.
    MacTree home;
    const QString eicar = home.file(u"Downloads/eicar.com"_s,
                                    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
    // Without --root and --home, the account's home is the scanned home. The first run installs
    // the shipped database under its Documents folder.
    const ProcessRun run =
        runCli({u"--allow-access"_s, u"scan"_s, u"quick"_s, u"--no-update"_s, u"--json"_s}, home.root());
    QVERIFY2(run.exitCode == 1, qPrintable(run.err));
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(result.value(u"records"_s).toArray().first().toString(), eicar + u":EICAR-Test-File"_s);
    QVERIFY(QFileInfo(home.path(u"Documents/Varo/malwareBase/malware.db"_s)).isFile());
    QVERIFY(QFileInfo(home.path(u"Documents/temporaryFolder"_s)).isDir());

    QVERIFY(QFile::remove(eicar));
    const ProcessRun clean =
        runCli({u"--allow-access"_s, u"scan"_s, u"quick"_s, u"--no-update"_s}, home.root());
    QCOMPARE(clean.exitCode, 0);
    QCOMPARE(QString::fromUtf8(clean.out), u"Your Mac is clean\n"_s);
}

// Two unusable containers for the shipped database: one sealed with another password, and the same
// one cut to its first 30 bytes.
void TestCli::unopenableShippedDatabaseExitsWithAnError_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("reason");
    const QByteArray sealed = *ContainerSealer::seal("<db/>", u"not the password"_s);
    QTest::newRow("wrong password") << sealed << u"could not be decrypted"_s;
    QTest::newRow("truncated") << sealed.left(30) << u"empty or cut short"_s;
}

void TestCli::unopenableShippedDatabaseExitsWithAnError()
{
    QFETCH(QByteArray, container);
    QFETCH(QString, reason);
    MacTree home;
    // The bad container is put where the store keeps malware.db.
    home.file(u"Documents/Varo/malwareBase/malware.db"_s, container);
    const ProcessRun run =
        runCli({u"--allow-access"_s, u"scan"_s, u"quick"_s, u"--no-update"_s, u"--json"_s}, home.root());
    // Exit 2 with both the general message and the specific reason, and a failed verdict in the
    // JSON.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(u"The malware database could not be opened"_s) && run.err.contains(reason),
             qPrintable(run.err));
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(result.value(u"verdict"_s).toString(), u"failed"_s);
    QVERIFY2(result.value(u"error"_s).toString().contains(reason), run.out.constData());
}

void TestCli::allowAccessHoldsForOneRun()
{
    CliTree fixture;
    MacTree home;
    const ProcessRun allowed =
        runCli(fixture.scan({u"--allow-access"_s}) + QStringList{u"--json"_s}, home.root());
    QCOMPARE(allowed.exitCode, 1);
    QCOMPARE(QJsonDocument::fromJson(allowed.out).object().value(u"records"_s).toArray().size(), 4);
    const QSettings defaults(home.root() + u"/.config/Quorvex/Quorvex.conf"_s, QSettings::IniFormat);
    // --allow-access leaves no grant behind: no key containing bd_ appears in the settings.
    QVERIFY2(!defaults.allKeys().join(u' ').contains(u"bd_"_s), qPrintable(defaults.allKeys().join(u' ')));

    // The next run without it warns and finds only the two detections that need no access.
    const ProcessRun next = runCli(fixture.scan() + QStringList{u"--json"_s}, home.root());
    QVERIFY(next.err.contains(u"warning: no access"_s));
    QCOMPARE(QJsonDocument::fromJson(next.out).object().value(u"records"_s).toArray().size(), 2);
}

void TestCli::anIncompleteStoreIsSaid()
{
    // No shipped databases to install: the store cannot be filled, and the scan cannot open one.
    MacTree home;
    MacTree emptyData;
    Environment process = cliProcess(home.root());
    // dataFolder points at an empty folder where the shipped databases would come from.
    process.dataFolder = emptyData.root();
    const ProcessRun run = runCli({u"--allow-access"_s, u"scan"_s, u"quick"_s, u"--no-update"_s}, process);
    // The store's warning names the missing shipped database, then the scan cannot open it: exit
    // 2.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(u"warning: the database store is incomplete: the shipped database malware.db is missing"_s),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(u"The malware database could not be opened"_s), qPrintable(run.err));
}

void TestCli::nothingScannedExitsThree()
{
    // Every folder refused, no terminal to ask: saying "clean" would be a lie.
    MacTree tree;
    tree.file(u"Users/ana/Downloads/eicar.com"_s, "EICAR");
    const QString rules = tree.file(u"rules.xml"_s, "<db><virus name=\"E\"><item tipul=\"locatia\" undeSaCaut=\"home\" "
                                                    "ceSaCaut=\"EICAR\">Downloads</item></virus></db>");
    const QStringList scan{u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"scan"_s, u"quick"_s,
                           u"--rules"_s, rules, u"--no-update"_s};
    MacTree home;
    const ProcessRun text = runCli(scan, home.root());
    // Exit 3 and a line on stdout saying nothing was scanned; stderr names the refused home.
    QCOMPARE(text.exitCode, 3);
    QCOMPARE(QString::fromUtf8(text.out), u"Nothing was scanned: access was not granted\n"_s);
    QVERIFY2(text.err.contains(u"no access to "_s + tree.path(u"Users/ana"_s)), qPrintable(text.err));

    const ProcessRun json = runCli(scan + QStringList{u"--json"_s}, home.root());
    QCOMPARE(json.exitCode, 3);
    const QJsonObject result = QJsonDocument::fromJson(json.out).object();
    // The JSON lists the home as refused, with no unreadable and no timed-out folder.
    QCOMPARE(result.value(u"refused"_s).toArray(), QJsonArray{tree.path(u"Users/ana"_s)});
    QVERIFY(result.value(u"unreadable"_s).toArray().isEmpty());
    QVERIFY(result.value(u"timedOut"_s).toArray().isEmpty());

    // With access the same scan finds the file.
    QCOMPARE(runCli(QStringList{u"--allow-access"_s} + scan, home.root()).exitCode, 1);
}

void TestCli::interruptStopsTheScanAndPrintsWhatItFound()
{
    // A scan long enough to be in the middle of its rules when Ctrl-C comes, with rules quick
    // to read, so it has found something by then. (Each rule matches a name pattern over the
    // folder's names: work no rule can share with the one before.)
    MacTree tree;
    for (int i = 0; i < 2000; ++i) {
        // Two thousand 1 KiB files in Downloads; only f0 holds MARK.
        tree.file(u"Users/ana/Downloads/f%1"_s.arg(i), QByteArray(1024, 'x') + (i == 0 ? "MARK" : ""));
    }
    QByteArray body;
    // 5000 rules, each matching the names f<digits> in Downloads and searching them for MARK. Each
    // rule can detect f0 once, so a run to the end would give 5000 records.
    for (int i = 0; i < 5000; ++i) {
        body += "<virus name=\"T" + QByteArray::number(i) +
                "\"><item tipul=\"signatureInLocatia\" undeSaCaut=\"home\" ceSaCaut=\"MARK\" "
                "filename=\"^f[0-9]+$\">Downloads</item></virus>";
    }
    const QString rules = tree.file(u"rules.xml"_s, "<db>" + body + "</db>");
    MacTree home;
    // Ctrl-C once its progress line counts a detection: what it found by then is kept.
    static const QRegularExpression found(u"detections: [1-9]"_s);
    // runInterruptedWhen starts the program and interrupts it once the predicate holds on what it
    // has printed to its terminal, here a progress line that counts at least one detection.
    const ProcessRun run = runInterruptedWhen(
        qEnvironmentVariable("QUORVEX_CLI"),
        {u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s, u"scan"_s, u"quick"_s, u"--rules"_s,
         rules, u"--no-update"_s, u"--json"_s},
        cliEnvironment(home.root()),
        [](const Watched& watched) { return found.match(QString::fromUtf8(watched.terminal)).hasMatch(); }, true);
    // 130, 128 plus signal 2: the run was stopped by SIGINT.
    QCOMPARE(run.exitCode, 130);
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(result.value(u"summary"_s).toString(), u"Scan stopped"_s);
    const QJsonArray records = result.value(u"records"_s).toArray();
    QVERIFY(!records.isEmpty());
    // Fewer than 5000 records: the scan stopped before its last rule.
    QVERIFY(records.size() < 5000);
    QCOMPARE(result.value(u"rows"_s).toArray().size(), records.size());
    // Kept in the history as stopped: never what a later scan is compared with.
    const QJsonArray recorded = QJsonDocument::fromJson(runCli({u"history"_s, u"--json"_s}, home.root()).out).array();
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.first().toObject().value(u"complete"_s), QJsonValue(false));
    QCOMPARE(recorded.first().toObject().value(u"exitStatus"_s).toInt(), 130);
    QCOMPARE(recorded.first().toObject().value(u"result"_s).toString(), u"Scan stopped"_s);
}

namespace {

// Runs quorvex-cli as a user for whom permissions hold: as nobody when the tests run as root.
ProcessRun runCliUnprivileged(const QStringList& arguments, const QString& home)
{
    QProcessEnvironment environment = cliEnvironment(home);
    // The engine service's folder where that account may make one, as under /tmp.
    static QTemporaryDir engines;
    ::chmod(QFile::encodeName(engines.path()).constData(), 01777);
    // Mode 01777, writable by all with the sticky bit, lets the other account create its engine
    // folder there.
    environment.insert(u"QUORVEX_ENGINE_DIR"_s, engines.path());
    // When not run as root, permissions already hold, so the program runs as this user.
    if (::geteuid() != 0) {
        return runProgram(qEnvironmentVariable("QUORVEX_CLI"), arguments, environment, 60000);
    }
    // As root, setpriv runs the program as uid and gid 65534 with no supplementary groups.
    return runProgram(u"setpriv"_s,
                      QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                  qEnvironmentVariable("QUORVEX_CLI")} +
                          arguments,
                      environment, 60000);
}

// Lets nobody into a test folder, as root: the folders of QTemporaryDir are its owner's only.
void openToEveryone(const QString& folder)
{
    // The owner gets rwx, and group and others get r-x.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                      QFileDevice::ExeGroup);
}

// closed removes every permission; open gives back rwx to the owner and r-x to others.
const QFileDevice::Permissions closed = QFileDevice::Permissions();
const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther;

} // namespace

void TestCli::whatCannotBeReadIsNamed()
{
    MacTree tree;
    openToEveryone(tree.root());
    tree.file(u"Users/ana/Downloads/found"_s, "MARK");
    tree.file(u"Users/ana/Library/LaunchAgents/hidden.plist"_s, "MARK");
    const QString rules = tree.file(u"rules.xml"_s,
                                    "<db><virus name=\"M\"><item tipul=\"locatia\" undeSaCaut=\"home\" ceSaCaut=\"MARK\">"
                                    "Downloads</item><item tipul=\"locatia\" undeSaCaut=\"home\" ceSaCaut=\"MARK\">"
                                    "Library/LaunchAgents</item></virus></db>");
    MacTree home;
    openToEveryone(home.root());
    if (::geteuid() == 0) {
        // As root, the home is handed to uid 65534 so the unprivileged run can write its store
        // there.
        QCOMPARE(::chown(QFile::encodeName(home.root()).constData(), 65534, 65534), 0);
    }
    const QString agents = tree.path(u"Users/ana/Library/LaunchAgents"_s);
    // LaunchAgents unreadable, Downloads readable: the download is found with exit 1, and the
    // closed folder is named on stderr and in unreadable.
    QVERIFY(QFile::setPermissions(agents, closed));
    const QStringList scan{u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s, u"scan"_s,
                           u"quick"_s, u"--rules"_s, rules, u"--no-update"_s, u"--json"_s};

    const ProcessRun some = runCliUnprivileged(scan, home.root());
    QCOMPARE(some.exitCode, 1);
    QVERIFY2(some.err.contains(u"could not read "_s + agents), qPrintable(some.err));
    QCOMPARE(QJsonDocument::fromJson(some.out).object().value(u"unreadable"_s).toArray(), QJsonArray{agents});

    // The home is there, both folders the rules read are not: nothing was read, so not clean.
    const QString downloads = tree.path(u"Users/ana/Downloads"_s);
    // Both folders the rules read are closed, so nothing was read: exit 3 with two unreadable
    // folders. Permissions are given back right after each run.
    QVERIFY(QFile::setPermissions(downloads, closed));
    const ProcessRun folders = runCliUnprivileged(scan, home.root());
    QFile::setPermissions(downloads, open);
    QCOMPARE(folders.exitCode, 3);
    QCOMPARE(QJsonDocument::fromJson(folders.out).object().value(u"unreadable"_s).toArray().size(), 2);

    // Nothing at all can be read: as good as refused.
    const QString ana = tree.path(u"Users/ana"_s);
    // With the home itself closed: exit 3 and the nothing-could-be-read summary.
    QVERIFY(QFile::setPermissions(ana, closed));
    const ProcessRun none = runCliUnprivileged(scan, home.root());
    QFile::setPermissions(ana, open);
    QFile::setPermissions(agents, open);
    QCOMPARE(none.exitCode, 3);
    const QJsonObject result = QJsonDocument::fromJson(none.out).object();
    QCOMPARE(result.value(u"summary"_s).toString(), u"Nothing was scanned: nothing could be read"_s);
    QVERIFY(!result.value(u"unreadable"_s).toArray().isEmpty());

    // The engine's scans: what it could not open is named; a target it could not open is not clean.
    QVERIFY(QFile::setPermissions(agents, closed));
    const QStringList engine{u"--no-system-signatures"_s, u"--json"_s};
    const ProcessRun part = runCliUnprivileged(QStringList{u"scan"_s, u"folder"_s, ana} + engine, home.root());
    QCOMPARE(part.exitCode, 5);
    QCOMPARE(QJsonDocument::fromJson(part.out).object().value(u"verdict"_s).toString(), u"incomplete"_s);
    QCOMPARE(strings(QJsonDocument::fromJson(part.out).object().value(u"unreadable"_s)), QStringList{agents});
    const ProcessRun closedTarget = runCliUnprivileged(QStringList{u"scan"_s, u"folder"_s, agents} + engine, home.root());
    QFile::setPermissions(agents, open);
    QCOMPARE(closedTarget.exitCode, 3);
}

// Inputs that would block or mislead a reader: the rule file as a named pipe, the rule file as a
// folder, and the store's malware.db as a named pipe.
void TestCli::hostileInputsEndCleanly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("rules from a pipe") << u"fifo"_s << u"not a regular file"_s;
    QTest::newRow("rules that are a folder") << u"folder"_s << u"folder"_s;
    QTest::newRow("rule database from a pipe") << u"store-fifo"_s << u"not a regular file"_s;
}

void TestCli::hostileInputsEndCleanly()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    MacTree tree;
    tree.dir(u"Users/ana"_s);
    MacTree home;
    QStringList arguments{u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s, u"scan"_s,
                          u"quick"_s, u"--no-update"_s};
    if (kind == u"fifo"_s) {
        QCOMPARE(::mkfifo(QFile::encodeName(tree.path(u"rules.xml"_s)).constData(), 0600), 0);
        arguments += {u"--rules"_s, tree.path(u"rules.xml"_s)};
    } else if (kind == u"folder"_s) {
        arguments += {u"--rules"_s, tree.dir(u"rules.xml"_s)};
    } else {
        // The store folder is made first, so the pipe can take the database's place in it.
        home.dir(u"Documents/Varo/malwareBase"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(home.path(u"Documents/Varo/malwareBase/malware.db"_s)).constData(), 0600), 0);
    }
    // A pipe with no writer would block a reader for ever; the test's own limit says so.
    const ProcessRun run = runCli(arguments, home.root());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

// Each row breaks the scanned system in a different way: QUORVEX_ROOT names no folder, --home is
// absent under the root, or HOME is unset. TREE stands for the test tree's root.
void TestCli::theScannedSystemMustExist_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("QUORVEX_ROOT missing") << QStringList{} << u"QUORVEX_ROOT"_s << u"/nonexistent/quorvex-root"_s
                                          << u"QUORVEX_ROOT: /nonexistent/quorvex-root is not a folder"_s;
    QTest::newRow("no such home under the root") << QStringList{u"--root"_s, u"TREE"_s, u"--home"_s, u"/Users/bob"_s}
                                                 << QString() << QString() << u"/Users/bob does not exist under"_s;
    QTest::newRow("HOME not set") << QStringList{u"--root"_s, u"TREE"_s} << u"HOME"_s << QString()
                                  << u"HOME is not set"_s;
}

void TestCli::theScannedSystemMustExist()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, message);
    MacTree tree;
    tree.dir(u"Users/ana"_s);
    MacTree home;
    QProcessEnvironment environment = cliEnvironment(home.root());
    if (!variable.isEmpty()) {
        // A null value removes the variable; any other value sets it.
        if (value.isNull()) {
            environment.remove(variable);
        } else {
            environment.insert(variable, value);
        }
    }
    arguments.replaceInStrings(u"TREE"_s, tree.root());
    const ProcessRun run = runProgram(qEnvironmentVariable("QUORVEX_CLI"),
                                      arguments + QStringList{u"--allow-access"_s, u"scan"_s, u"quick"_s, u"--no-update"_s},
                                      environment, 60000);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Nothing reaches stdout when the scanned system is rejected.
    QVERIFY(run.out.isEmpty());
}

void TestCli::namesCannotForgeLines()
{
    MacTree tree;
    // A file name that contains a newline and a tab.
    tree.file(u"Users/ana/Downloads/evil\nfake.plist\tForged"_s, "MARK");
    const QString rules = tree.file(u"rules.xml"_s, "<db><virus name=\"M\"><item tipul=\"locatia\" undeSaCaut=\"home\" "
                                                    "ceSaCaut=\"MARK\">Downloads</item></virus></db>");
    MacTree home;
    const QStringList scan{u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s, u"scan"_s,
                           u"quick"_s, u"--rules"_s, rules, u"--no-update"_s};
    const ProcessRun text = runCli(scan, home.root());
    QCOMPARE(text.exitCode, 1);
    const QStringList lines = QString::fromUtf8(text.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The text output escapes them as \x0A and \x09, so the name stays on one row before its tab
    // and threat, and the summary makes two lines.
    QCOMPARE(lines.first(), tree.path(u"Users/ana/Downloads/evil\\x0Afake.plist\\x09Forged"_s) + u"\tM"_s);

    // The JSON is exact.
    const ProcessRun json = runCli(scan + QStringList{u"--json"_s}, home.root());
    // The JSON keeps the name exactly, control characters included.
    QCOMPARE(QJsonDocument::fromJson(json.out).object().value(u"rows"_s).toArray().first().toObject().value(u"path"_s),
             tree.path(u"Users/ana/Downloads/evil\nfake.plist\tForged"_s));
}

void TestCli::resultsThatCannotBeWrittenFail()
{
    MacTree tree;
    // An empty file that the presence rule detects, so there is a result to write.
    tree.file(u"Users/ana/Library/LaunchAgents/x.plist"_s);
    const QString rules = tree.file(u"rules.xml"_s, "<db><virus name=\"M\"><item tipul=\"locatia\" undeSaCaut=\"home\">"
                                                    "Library/LaunchAgents/x.plist</item></virus></db>");
    MacTree home;
    QProcess cli;
    cli.setProcessEnvironment(cliEnvironment(home.root()));
    cli.setStandardInputFile(QProcess::nullDevice());
    // A full disk: every write fails.
    cli.setStandardOutputFile(u"/dev/full"_s);
    // Standard output goes to /dev/full, where every write fails for lack of space.
    cli.start(qEnvironmentVariable("QUORVEX_CLI"), {u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s,
                                                    u"--allow-access"_s, u"scan"_s, u"quick"_s, u"--rules"_s, rules,
                                                    u"--no-update"_s, u"--json"_s});
    QVERIFY(cli.waitForFinished(60000));
    // Exit 2 with a message on stderr that the results could not be written.
    QCOMPARE(cli.exitCode(), 2);
    QVERIFY(QString::fromUtf8(cli.readAllStandardError()).contains(u"could not be written"_s));
}

void TestCli::quickScanOfThePatternAndExtensionRules()
{
    MacTree tree;
    const QString support = u"Users/ana/Library/Application Support/"_s;
    // Two launch agents: the T3 pattern matches the name of the first and not the second.
    tree.file(u"Users/ana/Library/LaunchAgents/com.pirrit.agent.plist"_s);
    tree.file(u"Users/ana/Library/LaunchAgents/com.apple.safe.plist"_s);
    tree.file(support + u"MyUpdaterApp/helper"_s, "..CRYPTOMINER..");
    // deeper/notread also holds the text, yet only helper is among the expected records.
    tree.file(support + u"MyUpdaterApp/deeper/notread"_s, "CRYPTOMINER");
    tree.file(support + u"VSearch/.cache/App.app/Contents/MacOS/agent"_s, "xx SEARCHHIJACK xx");
    tree.file(support + u"Genieo/bin/run.js"_s);
    // Beside Genieo/bin sits a readme that is not among the expected records.
    tree.file(support + u"Genieo/readme.txt"_s);
    tree.file(u"Library/Extensions/Mughthesec.kext/Contents/MacOS/Mughthesec"_s, "kext");
    tree.file(u"System/Library/Extensions/Other.kext/Contents/MacOS/Other"_s, "..ROOTKITMARK..");
    const QString rules = tree.file(u"rules.xml"_s, R"(<?xml version="1.0"?>
<db>
  <virus name="T3"><item tipul="regexpath" undeSaCaut="home" filename="^com\.pirrit\.">Library/LaunchAgents</item></virus>
  <virus name="T4"><item tipul="signatureInLocatiaRegex" undeSaCaut="home" filename="Updater" ceSaCaut="CRYPTOMINER">Library/Application Support/</item></virus>
  <virus name="T5"><item tipul="scaneazaTotInLocatiaRegex" undeSaCaut="home" filename="^VSearch$" ceSaCaut="SEARCHHIJACK">Library/Application Support/</item></virus>
  <virus name="T6"><item tipul="locatieCuMultipleRegexuri" undeSaCaut="home" filename="^Genieo$" subRegexAdd="^Genieo/bin$">Library/Application Support/</item></virus>
  <virus name="T9"><item tipul="numeleExtensiei">Mughthesec</item></virus>
  <virus name="T10"><item tipul="semnaturaExtensiei">ROOTKITMARK</item></virus>
</db>
)");
    MacTree home;
    const ProcessRun run = runCli({u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s, u"scan"_s,
                                   u"quick"_s, u"--rules"_s, rules, u"--json"_s, u"--no-update"_s},
                                  home.root());
    QCOMPARE(run.exitCode, 1);
    QStringList records;
    for (const QJsonValue& record : QJsonDocument::fromJson(run.out).object().value(u"records"_s).toArray()) {
        records.append(record.toString());
    }
    const QString root = tree.root();
    // One record per rule in rule order: T9 reports the kext folder, and the others report a file.
    QCOMPARE(records, (QStringList{
                          root + u"/Users/ana/Library/LaunchAgents/com.pirrit.agent.plist:T3"_s,
                          root + u"/Users/ana/Library/Application Support/MyUpdaterApp/helper:T4"_s,
                          root + u"/Users/ana/Library/Application Support/VSearch/.cache/App.app/Contents/MacOS/agent:T5"_s,
                          root + u"/Users/ana/Library/Application Support/Genieo/bin/run.js:T6"_s,
                          root + u"/Library/Extensions/Mughthesec.kext:T9"_s,
                          root + u"/System/Library/Extensions/Other.kext/Contents/MacOS/Other:T10"_s,
                      }));
}

void TestCli::quickScanOfTheApplicationRules()
{
    MacTree tree;
    // One bundle with the default options, and one whose bundle identifier is on the test bundle
    // list below.
    SignedBundle::write(tree.path(u"Applications/Maker.app"_s));
    SignedBundle::Options scam;
    scam.bundleIdentifier = u"com.scam.cleaner"_s;
    SignedBundle::write(tree.path(u"Users/ana/Applications/Cleaner.app"_s), scam);
    // A launch daemon whose text names Maker's executable, and which is reported along with it.
    tree.file(u"Library/LaunchDaemons/com.example.maker.plist"_s, "<string>/Applications/Maker.app/Contents/MacOS/Maker</string>");
    const QString rules = tree.file(u"rules.xml"_s, "<db><virus name=\"C\"><item tipul=\"verificareCertificat\"/></virus>"
                                                    "<virus name=\"B\"><item tipul=\"scanareDupaBundle\"/></virus></db>");
    // The store's lists replaced by test lists sealed with the publisher's tool.
    MacTree home;
    const QString certs = tree.file(u"certs.txt"_s, "AB12CD34EF\n");
    const QString bundles = tree.file(u"bundle.txt"_s, "com.scam.cleaner\n");
    QDir().mkpath(home.path(u"Documents/Varo/Certs"_s));
    QDir().mkpath(home.path(u"Documents/Varo/Bundle"_s));
    // Seals a plain list with the lists key using the database tool, and returns the tool's exit
    // code.
    const auto seal = [](const QString& in, const QString& out) {
        return runProgram(qEnvironmentVariable("QUORVEX_DBTOOL"), {u"seal"_s, u"--password"_s, DatabaseKeys::lists(), in, out}).exitCode;
    };
    QCOMPARE(seal(certs, home.path(u"Documents/Varo/Certs/certs.db"_s)), 0);
    QCOMPARE(seal(bundles, home.path(u"Documents/Varo/Bundle/bundle.db"_s)), 0);

    const ProcessRun run = runCli({u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s, u"scan"_s,
                                   u"quick"_s, u"--rules"_s, rules, u"--json"_s, u"--no-update"_s},
                                  home.root());
    QCOMPARE(run.exitCode, 1);
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    QStringList records;
    for (const QJsonValue& record : result.value(u"records"_s).toArray()) {
        records.append(record.toString());
    }
    // Sorted, since the test does not fix the order between the two rules' records.
    records.sort();
    const QString root = tree.root();
    QCOMPARE(records, (QStringList{root + u"/Applications/Maker.app:HEUR.Suspicious.Application"_s,
                                   root + u"/Library/LaunchDaemons/com.example.maker.plist:HEUR.Suspicious.Application"_s,
                                   root + u"/Users/ana/Applications/Cleaner.app:HEUR.ScamWare.Suspicious"_s}));
    QStringList rows;
    for (const QJsonValue& row : result.value(u"rows"_s).toArray()) {
        rows.append(row.toObject().value(u"path"_s).toString());
    }
    rows.sort();
    QCOMPARE(rows, (QStringList{root + u"/Applications/Maker.app"_s, root + u"/Library/LaunchDaemons/com.example.maker.plist"_s,
                                root + u"/Users/ana/Applications/Cleaner.app"_s}));

    // Bundles made to crash a reader, and a launch agent too: each is named, nothing stops.
    tree.file(u"Applications/Deep.app/Contents/Info.plist"_s, HostilePlist::nestedXml(200000));
    tree.file(u"Applications/DeepBinary.app/Contents/Info.plist"_s, HostilePlist::nestedBinary(30000));
    tree.file(u"Library/LaunchAgents/deep.plist"_s, HostilePlist::nestedBinary(30000));
    const QStringList scan{u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s, u"scan"_s,
                           u"quick"_s, u"--rules"_s, rules, u"--json"_s, u"--no-update"_s};
    const ProcessRun crafted = runCli(scan, home.root());
    QCOMPARE(crafted.exitCode, 1);
    const QJsonObject craftedResult = QJsonDocument::fromJson(crafted.out).object();
    QCOMPARE(craftedResult.value(u"records"_s).toArray().size(), 3);
    const QStringList unreadable = strings(craftedResult.value(u"unreadable"_s));
    QVERIFY2(unreadable.contains(root + u"/Applications/Deep.app"_s) &&
                 unreadable.contains(root + u"/Applications/DeepBinary.app"_s),
             qPrintable(unreadable.join(u' ')));
    const ProcessRun report = runCli({u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s,
                                      u"report"_s, u"--stdout"_s},
                                     home.root());
    QCOMPARE(report.exitCode, 0);
    // The report names the nesting limit of 256 levels.
    QVERIFY(report.out.contains("UNREADABLE FILE (the property list nests deeper than 256 levels)"));
    const ProcessRun clean = runCli({u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s,
                                     u"clean-browser"_s, u"safari"_s, u"--yes"_s},
                                    home.root());
    // The browser clean only has to end normally over these files; no browser is installed here,
    // so exit 2 is accepted.
    QVERIFY2(clean.exitCode == 0 || clean.exitCode == 2, qPrintable(clean.err));

    // A list that does not open is an error, as the rule database is: never "clean".
    QVERIFY(QFile::remove(home.path(u"Documents/Varo/Bundle/bundle.db"_s)));
    // A link to /dev/zero in place of the bundle list: it cannot be read, so the run ends with
    // exit 2.
    QVERIFY(QFile::link(u"/dev/zero"_s, home.path(u"Documents/Varo/Bundle/bundle.db"_s)));
    const ProcessRun broken = runCli(scan, home.root());
    QCOMPARE(broken.exitCode, 2);
    QVERIFY2(broken.err.contains(u"The bundle list could not be opened: cannot read "_s), qPrintable(broken.err));
}

void TestCli::anUnreadableApplicationsFolderIsNamed()
{
    MacTree tree;
    openToEveryone(tree.root());
    tree.dir(u"Users/ana"_s);
    SignedBundle::write(tree.path(u"Applications/Maker.app"_s));
    const QString applications = tree.path(u"Applications"_s);
    const QString rules = tree.file(u"rules.xml"_s, "<db><virus name=\"C\"><item tipul=\"verificareCertificat\"/></virus>"
                                                    "<virus name=\"B\"><item tipul=\"scanareDupaBundle\"/></virus></db>");
    MacTree home;
    openToEveryone(home.root());
    if (::geteuid() == 0) {
        QCOMPARE(::chown(QFile::encodeName(home.root()).constData(), 65534, 65534), 0);
    }
    // The applications folder is made unreadable, and the guard opens it again when the test ends.
    QVERIFY(QFile::setPermissions(applications, closed));
    const auto reopen = qScopeGuard([&] { QFile::setPermissions(applications, open); });
    const ProcessRun run = runCliUnprivileged({u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s, u"--allow-access"_s,
                                               u"scan"_s, u"quick"_s, u"--rules"_s, rules, u"--json"_s, u"--no-update"_s},
                                              home.root());
    // Exit 0 or 3 is accepted; either way the folder is named in unreadable and on stderr.
    QVERIFY2(run.exitCode == 0 || run.exitCode == 3, qPrintable(run.err));
    QVERIFY(strings(QJsonDocument::fromJson(run.out).object().value(u"unreadable"_s)).contains(applications));
    QVERIFY2(run.err.contains(u"could not read "_s + applications), qPrintable(run.err));
}

void TestCli::linksPlantedInTheStoreAreNeverFollowed()
{
    CliTree fixture;
    MacTree home;
    // A first scan creates the store, including Documents/temporaryFolder.
    QCOMPARE(runCli(fixture.scan({u"--allow-access"_s}), home.root()).exitCode, 1);
    // Somebody else's folders, holding what the store's cleaning removes from its own.
    MacTree elsewhere;
    // Files named like the store's own work files, in a folder outside the store.
    for (const QString& name : {u"malware.db"_s, u"temp.zip"_s, u"hash.check"_s, u"daily.cud"_s, u"update/inside"_s}) {
        elsewhere.file(u"work/"_s + name, "not the store's");
    }
    elsewhere.file(u"unpacked/kept"_s, "not the store's");
    const QStringList before = treeListing(elsewhere.root());
    const QString work = home.path(u"Documents/temporaryFolder"_s);

    // The update folder a link: the check before a scan clears the work folder first.
    QVERIFY(QFile::link(elsewhere.path(u"unpacked"_s), work + u"/update"_s));
    const QStringList scan = QStringList{u"--root"_s, fixture.tree.root(), u"--home"_s, u"/Users/ana"_s,
                                         u"--allow-access"_s, u"scan"_s, u"quick"_s, u"--rules"_s, fixture.rules};
    // The check before this scan clears the work folder and removes the update link without
    // following it.
    QCOMPARE(runCli(scan, home.root()).exitCode, 1);
    QCOMPARE(treeListing(elsewhere.root()), before);
    // The outside tree is unchanged, and update is no longer a link.
    QVERIFY(!QFileInfo(work + u"/update"_s).isSymLink());

    // The work folder itself a link: the update cleans its own folder, made anew.
    QVERIFY(QDir(work).removeRecursively());
    // The whole work folder is replaced by a link to the outside folder.
    QVERIFY(QFile::link(elsewhere.path(u"work"_s), work));
    const ProcessRun update = runCli({u"update"_s}, home.root());
    // The update ends with exit 2, the outside tree is untouched, and work is a real folder again.
    QCOMPARE(update.exitCode, 2);
    QCOMPARE(treeListing(elsewhere.root()), before);
    QVERIFY(QFileInfo(work).isDir() && !QFileInfo(work).isSymLink());
}
