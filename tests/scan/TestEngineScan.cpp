/*
 * Drives folder and full scans through ScanSession with real engine runs, using either a
 * kept-loaded service or a clamscan process per scan, and checks records, summaries, progress and
 * the engine's lifetime. The line reader EngineOutput is also tested alone: byte chunks are fed in
 * order and then finished, against files created in a temporary tree so that the existence checks
 * have real names to find. Scans take their target from a scripted open panel and are awaited
 * through scanEnded. initTestCase installs the shipped signatures once, and cleanup deletes the
 * custom signature file after every test. Hostile output comes from a shell script standing in for
 * the engine.
 */
#include "TestEngineScan.h"
#include "support/TestStore.h"

#include "base/PathText.h"
#include "database/DatabaseStore.h"
#include "scan/EngineOutput.h"
#include "scan/EngineService.h"
#include "scan/ScanSession.h"
#include "support/ScanFixture.h"
#include "support/ScriptedOpenPanel.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The standard antivirus test text, which the installed signatures report under the Eicar record
// name expected below.
const QByteArray eicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

// A signature of our own, in the engine's body-signature format.
const QByteArray customSignature = "Quorvex.Test.Custom:0:*:" + QByteArray("QUORVEX-CUSTOM-MARK").toHex() + "\n";

// Lives in the store's engine folder, so scans load it with the other signatures; cleanup deletes
// it after every test.
QString customSignatureFile()
{
    return testStore().engineFolder() + u"/custom.ndb"_s;
}

// Creates a file whose name is given as bytes.
void createNative(const QByteArray& path, const QByteArray& content = "x")
{
    // Uses open and write directly so that names which are not UTF-8, or which hold line breaks,
    // reach the file system as exactly the bytes given.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    // A short write counts as a failure.
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}

// Turns parsed lines into "kind path" texts, adding " | record" for detections. The scanned folder
// is replaced by T so expectations do not depend on the temporary path.
QStringList described(const QList<EngineOutput::Line>& lines, const QString& target)
{
    QStringList texts;
    for (const EngineOutput::Line& line : lines) {
        // The list is indexed by the enum's integer value, so its order must follow
        // EngineOutput::Kind.
        static const QStringList kinds{u"clean"_s,      u"detection"_s, u"skipped"_s,
                                       u"unreadable"_s, u"refused"_s,   u"other"_s};
        QString text = kinds.at(int(line.kind)) + u' ' + line.path;
        if (line.kind == EngineOutput::Kind::Detection) {
            text += u" | "_s + line.record;
        }
        // replace works in place before the text is appended, and it replaces every occurrence of
        // the target, in the record as well.
        texts.append(text.replace(target, u"T"_s));
    }
    return texts;
}

// Runs an engine scan to its end.
bool runEngineScan(ScanSession& session, bool full)
{
    // The spy is made before the start call, since a scan can end inside startFullScan or
    // startFolderScan.
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    const bool started = full ? session.startFullScan() : session.startFolderScan();
    // A scan that has already ended during the start call is counted without waiting, because wait
    // would time out for a signal already seen. Either way exactly one end is required, and a
    // refused start fails at once.
    return started && (ended.size() == 1 || ended.wait(60000)) && ended.size() == 1;
}

} // namespace

void TestEngineScan::initTestCase()
{
    // The store holds the shipped engine signatures, as at every start.
    QVERIFY(testStore().installAtStartup().isEmpty());
}

// Later tests rely on this to scan without the extra signature;
// theRunningEngineIsUsedAndFollowsItsSignatures, for example, expects no detection of the marked
// file before it writes the file again.
void TestEngineScan::cleanup()
{
    QFile::remove(customSignatureFile());
}

// Each row gives the chunks handed to feed, in order, and the described lines expected once finish
// has run.
void TestEngineScan::outputLines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("expected");
    // T is the scanned folder; it holds "a.bin", "OK books/b.pdf", "a: OK b", "FOUND/c", "é", a name
    // with the byte FF, and a name with a line break.
    QTest::newRow("a line cut inside its ending") << QList<QByteArray>{"x: O", "K\n"} << QStringList{u"clean x"_s};
    // Two records arrive in one chunk, with the second cut after "O"; the cut line is held until
    // the next chunk completes it.
    QTest::newRow("a line cut at a chunk's end")
        << QList<QByteArray>{"T/a.bin: OK\nT/a.bin: O", "K\n"} << QStringList{u"clean T/a.bin"_s, u"clean T/a.bin"_s};
    // Empty lines before the first record produce no line of their own.
    QTest::newRow("leading line ends") << QList<QByteArray>{"\n\nT/a.bin: OK\n"} << QStringList{u"clean T/a.bin"_s};
    // The two bytes of é arrive in separate chunks, yet the name comes out whole.
    QTest::newRow("a character cut in two") << QList<QByteArray>{"T/\xc3", "\xa9: OK\n"}
                                            << QStringList{u"clean T/\u00e9"_s};
    // A byte that is not UTF-8 is shown as the escape \xFF instead of being dropped or replaced.
    QTest::newRow("a name that is not UTF-8") << QList<QByteArray>{"T/\xff: OK\n"} << QStringList{u"clean T/\\xFF"_s};
    // The record drops the final FOUND but keeps the blank after the colon and the blank before
    // FOUND.
    QTest::newRow("a detection keeps its blanks")
        << QList<QByteArray>{"T/a.bin: Sig.One FOUND\n"} << QStringList{u"detection T/a.bin | T/a.bin: Sig.One "_s};
    // Each of these names is a file or folder created in outputLines, and the expected path is the
    // whole name despite the OK, ": OK" or FOUND inside it.
    QTest::newRow("OK in the path") << QList<QByteArray>{"T/OK books/b.pdf: Sig FOUND\n"}
                                    << QStringList{u"detection T/OK books/b.pdf | T/OK books/b.pdf: Sig "_s};
    QTest::newRow(": OK in the path") << QList<QByteArray>{"T/a: OK b: Sig FOUND\n"}
                                      << QStringList{u"detection T/a: OK b | T/a: OK b: Sig "_s};
    QTest::newRow("FOUND in the path") << QList<QByteArray>{"T/FOUND/c: Sig FOUND\n"}
                                       << QStringList{u"detection T/FOUND/c | T/FOUND/c: Sig "_s};
    // Empty files and excluded files both count as skipped, not clean.
    QTest::newRow("empty and excluded") << QList<QByteArray>{"T/a.bin: Empty file\nT/a.bin: Excluded\n"}
                                        << QStringList{u"skipped T/a.bin"_s, u"skipped T/a.bin"_s};
    // A detection is taken only for a file that exists; otherwise the line is refused.
    QTest::newRow("a detection of a path that is not there")
        << QList<QByteArray>{"T/nothing: Sig FOUND\n"} << QStringList{u"refused T/nothing"_s};
    // A relative path in a detection is refused, whereas the first row shows a relative clean line
    // is still read as clean.
    QTest::newRow("a relative detection") << QList<QByteArray>{"a.bin: Sig FOUND\n"}
                                          << QStringList{u"refused a.bin"_s};
    // Engine records pass the checks of rule records: nothing that climbs out, no folder.
    QTest::newRow("a detection that climbs out of the target")
        << QList<QByteArray>{"T/../T/a.bin: Sig FOUND\n", "T/FOUND/../a.bin: Sig FOUND\n"}
        << QStringList{u"refused T/../T/a.bin"_s, u"refused T/FOUND/../a.bin"_s};
    // The target itself, a folder (FOUND exists as the folder holding c) and a path through "."
    // are all refused, even though each of them exists.
    QTest::newRow("a detection of the target itself") << QList<QByteArray>{"T: Sig FOUND\n"}
                                                      << QStringList{u"refused T"_s};
    QTest::newRow("a detection of a folder") << QList<QByteArray>{"T/FOUND: Sig FOUND\n"}
                                             << QStringList{u"refused T/FOUND"_s};
    QTest::newRow("a detection through a dot") << QList<QByteArray>{"T/./a.bin: Sig FOUND\n"}
                                               << QStringList{u"refused T/./a.bin"_s};
    // The line break belongs to the existing name "we\nird", so the two physical lines form one
    // detection.
    QTest::newRow("a line break in a detected name")
        << QList<QByteArray>{"T/we\nird: Sig FOUND\n"} << QStringList{u"detection T/we\nird | T/we\nird: Sig "_s};
    // A clean file named "a\nevil: Sig FOUND\nb" cannot make "evil" a detection.
    QTest::newRow("a name forging a detection")
        << QList<QByteArray>{"T/a\nevil: Sig FOUND\nb: OK\n"} << QStringList{u"clean T/a\nevil: Sig FOUND\nb"_s};
    // An infected file named "c: OK\nd": the clean-looking first line goes on with the name.
    QTest::newRow("a detection after a clean-looking line")
        << QList<QByteArray>{"T/c: OK\nd: Sig FOUND\n"} << QStringList{u"detection T/c: OK\nd | T/c: OK\nd: Sig "_s};
    // A clean file named "a.bin: X FOUND\nz" beside a.bin cannot make a.bin a detection.
    QTest::newRow("a forged detection of a file that exists")
        << QList<QByteArray>{"T/a.bin: X FOUND\nz: OK\n"} << QStringList{u"clean T/a.bin: X FOUND\nz"_s};
    // Two line breaks in a row inside a name are kept as part of it, not read as an empty line
    // between records.
    QTest::newRow("an empty line inside a name")
        << QList<QByteArray>{"T/e\n\nf: Sig FOUND\n"} << QStringList{u"detection T/e\n\nf | T/e\n\nf: Sig "_s};
    // "Can't open directory." marks the path unreadable and does not stop the lines after it.
    QTest::newRow("what the engine could not read")
        << QList<QByteArray>{"T/locked: Can't open directory.\nT/a.bin: OK\n"}
        << QStringList{u"unreadable T/locked"_s, u"clean T/a.bin"_s};
    // A last line with no line break is given out by finish.
    QTest::newRow("the end completes the pending line") << QList<QByteArray>{"T/a.bin: OK"}
                                                       << QStringList{u"clean T/a.bin"_s};
}

void TestEngineScan::outputLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, expected);
    // Each row gets its own temporary tree, whose root stands for T.
    MacTree tree;
    const QString target = tree.root();
    const QByteArray root = QFile::encodeName(target);
    // The names the rows' paths resolve to: colons, OK, line breaks and a byte that is not UTF-8.
    const QList<QByteArray> names{"a.bin", "a: OK b", "\xc3\xa9", "\xff", "we\nird", "c: OK\nd", "e\n\nf"};
    for (const QByteArray& name : names) {
        createNative(root + '/' + name);
    }
    // A name that is not UTF-8 is beyond the temporary folder's own clean-up.
    const auto removeNames = qScopeGuard([&] {
        for (const QByteArray& name : names) {
            ::unlink(QByteArray(root + '/' + name).constData());
        }
    });
    // A file in a folder named "OK books", and one in a folder named FOUND, which gives the folder
    // row an existing folder.
    tree.file(u"OK books/b.pdf"_s);
    tree.file(u"FOUND/c"_s);

    // The reader is given the target; the rows above show that paths climbing out of it, and the
    // target itself, are refused.
    EngineOutput reader(target);
    QList<EngineOutput::Line> lines;
    // chunk is a copy, so replacing T/ leaves the row data unchanged. The lines from every feed
    // are collected before finish flushes any pending line.
    for (QByteArray chunk : chunks) {
        lines.append(reader.feed(chunk.replace("T/", QByteArray(root + '/'))));
    }
    lines.append(reader.finish());
    QCOMPARE(described(lines, target), expected);
}

// The two engine modes; stopEndsAtOnce reuses these rows.
void TestEngineScan::folderScanFindsTheTestFileAndAddedSignatures_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("the engine kept loaded") << u"service"_s;
    QTest::newRow("an engine process for the scan") << u"clamscan"_s;
}

void TestEngineScan::folderScanFindsTheTestFileAndAddedSignatures()
{
    QFETCH(QString, engine);
    ScanFixture fixture;
    (void)fixture.defaults->setString(u"engine"_s, engine);
    // The folder chosen in the panel; its last name, Downloads, appears in the summary.
    const QString folder = fixture.tree.dir(u"Users/ana/Downloads"_s);
    fixture.tree.file(u"Users/ana/Downloads/eicar.com"_s, eicar);
    fixture.tree.file(u"Users/ana/Downloads/custom.bin"_s, "header QUORVEX-CUSTOM-MARK trailer");
    fixture.tree.file(u"Users/ana/Downloads/clean.bin"_s, "nothing to see");
    // A signature dropped into the engine folder is used by the next scan.
    QFile custom(customSignatureFile());
    QVERIFY(custom.open(QIODevice::WriteOnly));
    custom.write(customSignature);
    custom.close();

    ScanSession session(fixture.context());
    // Every engine test here turns the system signatures off, and all the expected record names
    // come from the store's signatures.
    session.engine().setSystemSignatures(false);
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(folder));
    QVERIFY(runEngineScan(session, false));
    QVERIFY2(session.outcome().error.isEmpty(), qPrintable(session.outcome().error));
    // Sorted, because the engine's order of files is not fixed.
    QStringList records = session.detections().snapshot();
    records.sort();
    QCOMPARE(records, (QStringList{folder + u"/custom.bin: Quorvex.Test.Custom.UNOFFICIAL "_s,
                                   folder + u"/eicar.com: Quorvex.Test.Eicar.UNOFFICIAL "_s}));
    // The summary is built from the number of detections and the chosen folder's last name.
    QCOMPARE(session.outcome().summary(), u"We have detected: 2 viruses in Downloads"_s);
    // The row keeps the engine's blanks around the name; remove-all gets the path.
    const qsizetype eicarRow = session.results().pathsToRemove().indexOf(folder + u"/eicar.com"_s);
    QVERIFY(eicarRow >= 0);
    QCOMPARE(session.results().resultRows().at(eicarRow).malwareName, u" Quorvex.Test.Eicar.UNOFFICIAL "_s);
    // One output line per file: eicar.com, custom.bin and clean.bin.
    QCOMPARE(session.engine().processedLines(), 3);
    // After the end, progress is back to Ready with the buttons enabled.
    QCOMPARE(session.progress().phase, ScanProgress::Phase::Ready);
    QVERIFY(session.progress().buttonsEnabled);
    // An engine started for the scan went with it.
    QCOMPARE(session.engine().engineService().status().state, EngineServiceStatus::State::stopped);
    QVERIFY(!QFileInfo::exists(session.engine().engineService().folder()));
}

void TestEngineScan::cleanTreeEndsClean()
{
    ScanFixture fixture;
    fixture.tree.file(u"Users/ana/Documents/letter.bin"_s, "Dear Ana");
    ScanSession session(fixture.context());
    session.engine().setSystemSignatures(false);
    // The home is the chosen folder, so the summary names ana rather than the whole Mac.
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(fixture.tree.path(u"Users/ana"_s)));
    QVERIFY(runEngineScan(session, false));
    // One folder was scanned, not the whole Mac: the summary says which.
    QCOMPARE(session.outcome().summary(), u"No threats found in ana"_s);
    QVERIFY(session.outcome().clean());
    // A cancelled panel changes nothing.
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>());
    QVERIFY(!session.startFolderScan());
    QCOMPARE(session.outcome().summary(), u"No threats found in ana"_s);
}

void TestEngineScan::percentageStopsShortOfTheEnd()
{
    ScanFixture fixture;
    // 200 small files give one output line each, so each line is worth 0.5% of the progress.
    for (int i = 0; i < 200; ++i) {
        fixture.tree.file(u"Users/ana/many/%1.bin"_s.arg(i), QByteArray::number(i));
    }
    ScanSession session(fixture.context());
    session.engine().setSystemSignatures(false);
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(fixture.tree.path(u"Users/ana/many"_s)));
    QStringList shown;
    // Records each percent shown, with two decimals, skipping repeats, so the list holds only
    // changes.
    connect(&session, &ScanSession::progressChanged, &session, [&] {
        const QString percent = QString::number(session.progress().percent, 'f', 2);
        if (shown.isEmpty() || shown.last() != percent) {
            shown.append(percent);
        }
    });
    QVERIFY(runEngineScan(session, false));
    QCOMPARE(session.engine().processedLines(), 200);
    // The maximum is the number of lines expected, 200.
    QCOMPARE(session.progress().progressMaximum, 200.0);
    // The 199th line gives 99.50%; the 200th (100.00%) is not shown; the end goes back to zero.
    QVERIFY2(shown.size() >= 3, qPrintable(shown.join(u' ')));
    QCOMPARE(shown.at(shown.size() - 2), u"99.50"_s);
    QCOMPARE(shown.last(), u"0.00"_s);
    // linesRead stays at 200 after the percent drops back to 0.00, so only the percent is reset.
    QCOMPARE(session.progress().linesRead, 200);
}

void TestEngineScan::fullScanReportsRulesAndEngineTogether()
{
    ScanFixture fixture;
    // A launch agent file that the rule below names under the home.
    fixture.addFiles({u"Users/ana/Library/LaunchAgents/com.pcv.hlpramc.plist=<plist/>"_s});
    fixture.tree.file(u"Users/ana/Downloads/eicar.com"_s, eicar);
    ScanSession session(fixture.context());
    session.engine().setSystemSignatures(false);
    // A single locatia rule, looked up under the home folder.
    session.setRulesDocument(fixture.rules(
        "<virus name=\"Adware.Pirrit\"><item tipul=\"locatia\" undeSaCaut=\"home\">"
        "Library/LaunchAgents/com.pcv.hlpramc.plist</item></virus>"));
    const QString home = fixture.tree.path(u"Users/ana"_s);
    // The panel answers with the home folder, which is one of the offered choices.
    auto panel = std::make_shared<ScriptedOpenPanel>(home);
    session.setOpenPanel(panel);
    QVERIFY(runEngineScan(session, true));
    // Offered: the root of the scanned system, the parent of the home folder, the home folder.
    QCOMPARE(panel->choices, (QStringList{fixture.tree.root(), fixture.tree.path(u"Users"_s), home}));
    // runningScanKind still gives Full after the scan has ended.
    QCOMPARE(session.runningScanKind(), ScanOutcome::Kind::Full);
    // Rule records have no blank after the colon, while engine records keep the engine's blanks,
    // as the two expected texts show.
    QStringList records = session.detections().snapshot();
    records.sort();
    QCOMPARE(records, (QStringList{home + u"/Downloads/eicar.com: Quorvex.Test.Eicar.UNOFFICIAL "_s,
                                   home + u"/Library/LaunchAgents/com.pcv.hlpramc.plist:Adware.Pirrit"_s}));
    // Both kinds of record land in one result list.
    QCOMPARE(session.results().resultRows().size(), 2);

    // A folder that is not among the choices is not scanned.
    panel->answer = fixture.tree.path(u"Users/ana/Downloads"_s);
    // Either the start is refused or the scan does not stay running; in both cases the buttons
    // stay usable.
    QVERIFY(!session.startFullScan() || !session.isScanning());
    QVERIFY(session.progress().buttonsEnabled);
}

// The same two engine rows as the folder scan test.
void TestEngineScan::stopEndsAtOnce_data()
{
    folderScanFindsTheTestFileAndAddedSignatures_data();
}

void TestEngineScan::stopEndsAtOnce()
{
    QFETCH(QString, engine);
    ScanFixture fixture;
    (void)fixture.defaults->setString(u"engine"_s, engine);
    // 3000 files spread over 30 folders by i % 30, each 512 bytes of one letter. Folder 0 gets
    // files 0, 30, … 2970, which is 100 files.
    for (int i = 0; i < 3000; ++i) {
        fixture.tree.file(u"Users/ana/big/%1/%2.bin"_s.arg(i % 30).arg(i), QByteArray(512, char('a' + i % 26)));
    }
    // Folder 0 also holds the test text, so the second scan below has something to find.
    fixture.tree.file(u"Users/ana/big/0/eicar.com"_s, eicar);
    ScanSession session(fixture.context());
    session.engine().setSystemSignatures(false);
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(fixture.tree.path(u"Users/ana/big"_s)));
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    QVERIFY(session.startFolderScan());
    // Stopped as soon as the engine has said something.
    QTRY_VERIFY_WITH_TIMEOUT(session.engine().processedLines() > 0 || !session.isScanning(), 30000);
    if (session.isScanning()) {
        // stopScan returns only once the scan is over: right after it, nothing is scanning and
        // scanEnded has been seen once.
        QVERIFY(session.stopScan());
        QVERIFY(!session.isScanning());
        QCOMPARE(ended.size(), 1);
        QVERIFY(session.outcome().stopped);
        QVERIFY(session.outcome().summary() != u"Your Mac is clean"_s);
        QVERIFY(session.progress().buttonsEnabled);
    }
    // The next scan starts at once and is not disturbed by the one that ends.
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(fixture.tree.path(u"Users/ana/big/0"_s)));
    QVERIFY(runEngineScan(session, false));
    QVERIFY(session.detections().snapshot().join(u'\n').contains(u"eicar.com: Quorvex.Test.Eicar.UNOFFICIAL"_s));
    // Folder 0 holds 100 files plus eicar.com, so this scan has at most 101 lines; the stopped
    // scan's lines are not added to them.
    QVERIFY(session.engine().processedLines() <= 101);
    // In both rows the service ends up stopped after the last scan.
    QCOMPARE(session.engine().engineService().status().state, EngineServiceStatus::State::stopped);
}

void TestEngineScan::theRunningEngineIsUsedAndFollowsItsSignatures()
{
    ScanFixture fixture;
    // 2000 files of 2048 bytes in 20 folders, so the later kill lands while the engine is still
    // busy.
    for (int i = 0; i < 2000; ++i) {
        fixture.tree.file(u"Users/ana/big/%1/%2.bin"_s.arg(i % 20).arg(i), QByteArray(2048, char('a' + i % 26)));
    }
    // Holds the custom mark, which matches no signature until custom.ndb is written below.
    const QString marked = fixture.tree.file(u"Users/ana/big/marked.bin"_s, "header QUORVEX-CUSTOM-MARK trailer");
    ScanSession session(fixture.context());
    session.engine().setSystemSignatures(false);
    // A service handle from the session's engine. The test starts the service itself, so the scans
    // find it already running.
    EngineService service = session.engine().engineService();
    // Stops the service at the end, even when a check fails early.
    auto stopAtEnd = qScopeGuard([&service] { (void)service.stop(); });
    QVERIFY(service.start(CancellationToken()));
    // The process id is compared after each scan to show that the same engine process served it.
    const qint64 pid = service.status().pid;

    // The running engine is used, and left running.
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(marked));
    QVERIFY(runEngineScan(session, false));
    // No detection, because cleanup removed custom.ndb and the mark matches no shipped signature.
    QCOMPARE(session.detections().count(), 0);
    QCOMPARE(service.status().pid, pid);

    // What it is not given is named: a file over the scan's size limit, one below its depth.
    fixture.tree.file(u"Users/ana/limits/large.bin"_s, QByteArray(4096, 'x'));
    QString deep = u"Users/ana/limits"_s;
    // Builds folderDepth nested folders d0, d1, …. deep.bin inside the last one lies below the
    // allowed depth, while shallow.bin two levels down is within it.
    for (int level = 0; level < EngineOutput::folderDepth; ++level) {
        deep += u"/d"_s + QString::number(level);
    }
    fixture.tree.file(deep + u"/deep.bin"_s, "deep");
    fixture.tree.file(u"Users/ana/limits/d0/d1/shallow.bin"_s, "shallow");
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(fixture.tree.path(u"Users/ana/limits"_s)));
    // large.bin's 4096 bytes are over this 2048-byte limit; the other files under limits are a few
    // bytes each.
    session.engine().setSizeLimit(2048);
    QVERIFY(runEngineScan(session, false));
    // Set back to 0 right after the scan, before the later scans of the files under big.
    session.engine().setSizeLimit(0);
    QCOMPARE(session.outcome().tooLarge, QStringList{fixture.tree.path(u"Users/ana/limits/large.bin"_s)});
    QCOMPARE(session.outcome().tooDeep, QStringList{fixture.tree.path(deep + u"/deep.bin"_s)});
    // Files left out for size or depth make the scan incomplete, with exit status 5, as unreadable
    // items do.
    QCOMPARE(session.outcome().verdict(), ScanOutcome::Verdict::Incomplete);
    QCOMPARE(session.outcome().exitStatus(), 5);
    QCOMPARE(service.status().pid, pid);
    // The panel is set now for the next scan, of the marked file.
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(marked));

    // A signature file added since it loaded: loaded again before the next scan, no restart.
    QFile custom(customSignatureFile());
    QVERIFY(custom.open(QIODevice::WriteOnly));
    custom.write(customSignature);
    custom.close();
    // custom.ndb was written after the service loaded its signatures; the unchanged pid below
    // shows the new signature arrived without a restart.
    QVERIFY(runEngineScan(session, false));
    QCOMPARE(session.detections().snapshot(), QStringList{marked + u": Quorvex.Test.Custom.UNOFFICIAL "_s});
    QCOMPARE(service.status().pid, pid);

    // Killed in the middle of a scan: the scan failed, it is never clean.
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(fixture.tree.path(u"Users/ana/big"_s)));
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    QVERIFY(session.startFolderScan());
    // Waits for the first output line, so that the kill falls inside the scan.
    QTRY_VERIFY_WITH_TIMEOUT(session.engine().processedLines() > 0 || !session.isScanning(), 30000);
    QVERIFY(session.isScanning());
    // SIGKILL cannot be caught or ignored, so the service process dies at once, mid-scan.
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QVERIFY(ended.wait(30000));
    QVERIFY2(session.outcome().failure().contains(u"the engine service"_s), qPrintable(session.outcome().failure()));
    QCOMPARE(session.outcome().verdict(), ScanOutcome::Verdict::Failed);
    // engineRan stays false for the scan whose engine was killed.
    QVERIFY(!session.outcome().engineRan);
    QVERIFY(session.outcome().summary() != u"Your Mac is clean"_s);

    // The next scan starts an engine of its own, and ends it.
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(marked));
    QVERIFY(runEngineScan(session, false));
    QVERIFY2(session.outcome().error.isEmpty(), qPrintable(session.outcome().error));
    QCOMPARE(session.detections().count(), 1);
    // The dead service was not reused: this scan started an engine of its own and stopped it
    // again.
    QCOMPARE(service.status().state, EngineServiceStatus::State::stopped);
}

void TestEngineScan::withoutClamdTheScanUsesClamscan()
{
    ScanFixture fixture;
    // A daemon path that does not exist, so the scan falls back to clamscan.
    fixture.process.engineDaemon = fixture.tree.path(u"no-such-clamd"_s);
    const QString folder = fixture.tree.dir(u"Users/ana/Downloads"_s);
    fixture.tree.file(u"Users/ana/Downloads/eicar.com"_s, eicar);
    ScanSession session(fixture.context());
    session.engine().setSystemSignatures(false);
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(folder));
    QSignalSpy notices(&session.engine(), &EngineScan::notice);
    QVERIFY(runEngineScan(session, false));
    // The second scan shows that the fallback notice is not repeated.
    QVERIFY(runEngineScan(session, false));
    QCOMPARE(session.detections().count(), 1);
    // Said once, not with every scan.
    QCOMPARE(notices.size(), 1);
    // The notice's first argument carries the install hint.
    QVERIFY(notices.first().first().toString().contains(u"apt-get install clamav-daemon"_s));
}

void TestEngineScan::missingEngineIsAnError()
{
    ScanFixture fixture;
    fixture.tree.file(u"Users/ana/a.bin"_s);
    // Neither the engine program nor the daemon exists, so no engine can start.
    fixture.process.engineProgram = fixture.tree.path(u"no-such-engine"_s);
    fixture.process.engineDaemon = fixture.tree.path(u"no-such-clamd"_s);
    ScanSession session(fixture.context());
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(fixture.tree.path(u"Users/ana"_s)));
    QVERIFY(runEngineScan(session, false));
    // The error gives the reason and the install hint; the summary is a shorter sentence.
    QVERIFY2(session.outcome().error.startsWith(u"The scan engine could not be started: neither clamd nor clamscan"_s),
             qPrintable(session.outcome().error));
    QVERIFY(session.outcome().error.contains(u"apt-get install"_s));
    QCOMPARE(session.outcome().summary(), u"The scan engine could not be started."_s);
    QVERIFY(session.progress().buttonsEnabled);

    // A pipe or a device chosen by itself is never scanned, so never clean; nothing waits on it.
    const QString pipe = fixture.tree.path(u"Users/ana/pipe"_s);
    // A named pipe in the home; opening it for reading would block while it has no writer.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Each target is the chosen item by itself, and /dev/zero is a device.
    for (const QString& target : {pipe, u"/dev/zero"_s}) {
        session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(target));
        QVERIFY(runEngineScan(session, false));
        QCOMPARE(session.outcome().verdict(), ScanOutcome::Verdict::Failed);
        // The error is exactly the type message, not the missing-engine one, so the target's type
        // is checked before any engine start.
        QCOMPARE(session.outcome().error,
                 target + u" is neither a file nor a folder (a pipe, a device or a socket is never scanned)"_s);
        QCOMPARE(session.outcome().summary(), u"Nothing was scanned: not a file or a folder"_s);
    }
}

void TestEngineScan::hostileEngineOutputIsNeverTaken_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // T is the scanned folder (the parent of the home folder), H the home folder.
    QTest::newRow("the home and a folder beside the target")
        << QByteArray("H: Forged FOUND\nT/../bob: Forged FOUND\nT/ana/../bob/notes: Forged FOUND\n") << 1
        << u"the engine reported a detection that names no file inside"_s;
    // A detection of a file inside the target that does not exist is rejected the same way.
    QTest::newRow("a file that is not there") << QByteArray("T/ana/nothing: Forged FOUND\n") << 1
                                              << u"the engine reported a detection that names no file inside"_s;
    // Empty output with status 1, which this row calls "found", must not pass as clean.
    QTest::newRow("found, and no record") << QByteArray() << 1 << u"the engine reported a detection without naming it"_s;
    // 2 << 20 = 2,097,152 bytes with no line break, over the 1 MB line limit; status 0 is
    // clamscan's status for nothing found.
    QTest::newRow("a line without an end") << QByteArray(2 << 20, 'A') << 0
                                           << u"the engine wrote a line longer than 1 MB"_s;
}

void TestEngineScan::hostileEngineOutputIsNeverTaken()
{
    QFETCH(QByteArray, output);
    QFETCH(int, status);
    QFETCH(QString, error);
    ScanFixture fixture;
    // A file in the home and one in bob's folder; both must still exist after removeAll.
    const QString kept = fixture.tree.file(u"Users/ana/Documents/letter"_s, "Dear Ana");
    const QString bobs = fixture.tree.file(u"Users/bob/notes"_s, "Bob's");
    // T in the rows is the Users folder, one of the folders a full scan offers.
    const QString target = fixture.tree.path(u"Users"_s);
    // An engine that writes what it is told to: what no real engine run can be made to write.
    const QString said = fixture.tree.file(u"engine-output"_s, output.replace("H:", QFile::encodeName(target + u"/ana:"_s))
                                                                    .replace("T/", QFile::encodeName(target + u'/')));
    // A shell script standing in for clamscan: it prints the prepared output and exits with the
    // row's status.
    const QString engine = fixture.tree.file(u"engine.sh"_s, "#!/bin/sh\ncat '" + QFile::encodeName(said) + "'\nexit " +
                                                                  QByteArray::number(status) + "\n");
    // Read and execute permission for the owner only.
    QVERIFY(QFile::setPermissions(engine, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    fixture.process.engineProgram = engine;
    (void)fixture.defaults->setString(u"engine"_s, u"clamscan"_s);

    ScanSession session(fixture.context());
    // A rule that finds nothing, so any detection could only come from the engine output.
    session.setRulesDocument(fixture.rules("<virus name=\"Nothing\"><item tipul=\"locatia\" undeSaCaut=\"home\">"
                                           "Library/nothing</item></virus>"));
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(target));
    // A full scan, because the target is the Users folder, which the full scan offers.
    QVERIFY(runEngineScan(session, true));
    QVERIFY2(session.outcome().error.contains(error), qPrintable(session.outcome().error));
    QCOMPARE(session.detections().count(), 0);
    QVERIFY(session.outcome().summary() != u"Your Mac is clean"_s);
    // Nothing to remove, and nothing removed.
    QVERIFY(!session.results().removeAll());
    QVERIFY(QFileInfo::exists(kept));
    QVERIFY(QFileInfo::exists(bobs));
}

void TestEngineScan::anEngineInTheDataFolderIsUsed()
{
    // A data folder of its own, with the shipped databases and an engine beside them.
    MacTree data;
    // The environment variable points at the shipped data, and its plain files are copied in.
    for (const QFileInfo& file : QDir(qEnvironmentVariable("QUORVEX_DATA_DIR")).entryInfoList(QDir::Files)) {
        QVERIFY(QFile::copy(file.filePath(), data.path(file.fileName())));
    }
    const QString ran = data.path(u"engine-ran"_s);
    // A wrapper named clamscan: it creates the marker file, then runs the clamscan found on PATH
    // with the same arguments, so the detections are real.
    const QString engine = data.file(u"clamscan"_s, "#!/bin/sh\n: > '" + QFile::encodeName(ran) +
                                                       "'\nexec clamscan \"$@\"\n");
    QVERIFY(QFile::setPermissions(engine, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // With no configured path, the executable lookup picks the data folder's clamscan.
    QCOMPARE(EngineProcess::executable(QString(), ShippedData(data.root())), engine);

    ScanFixture fixture;
    fixture.process.dataFolder = data.root();
    (void)fixture.defaults->setString(u"engine"_s, u"clamscan"_s);
    fixture.tree.file(u"Users/ana/Downloads/eicar.com"_s, eicar);
    ScanSession session(fixture.context());
    session.engine().setSystemSignatures(false);
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(fixture.tree.path(u"Users/ana/Downloads"_s)));
    QVERIFY(runEngineScan(session, false));
    // The marker shows that the wrapper ran the scan.
    QVERIFY(QFileInfo::exists(ran));
    QCOMPARE(session.detections().count(), 1);
}

void TestEngineScan::aNameWithALineBreakForgesNoRecord()
{
    // A folder "q⏎" holding ROOT/.../bob.com makes the engine process print a line that names
    // the innocent bob.com beside it. No such name reaches that engine: the file is named as not
    // scanned, and the innocent one is no detection.
    ScanFixture fixture;
    fixture.process.engineDaemon = fixture.tree.path(u"no-such-clamd"_s);
    const QString folder = fixture.tree.dir(u"Users/ana/Downloads"_s);
    const QString innocent = fixture.tree.file(u"Users/ana/Downloads/bob.com"_s, "innocent");
    // Bytes of the folder path, "/q", a line break and the folder path again; a file inside this
    // folder has a path whose second line begins with the folder's own bob.com path.
    const QByteArray forged = QFile::encodeName(folder) + "/q\n" + QFile::encodeName(folder);
    // decodeName gives the QString for those bytes, so mkpath can create the nested folders.
    QVERIFY(QDir().mkpath(QFile::decodeName(forged)));
    // The test text goes inside, so an engine that read it would print a FOUND line seeming to
    // name bob.com beside it.
    createNative(forged + "/bob.com", eicar);
    ScanSession session(fixture.context());
    session.engine().setSystemSignatures(false);
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(folder));
    QVERIFY(runEngineScan(session, false));
    QCOMPARE(session.detections().snapshot(), QStringList());
    // The file behind the line break is listed as unreadable, under its native path.
    QCOMPARE(session.outcome().unreadable, QStringList{PathText::fromNative(QByteArray(forged + "/bob.com"))});
    // Not given to the engine, so never clean.
    QCOMPARE(session.outcome().verdict(), ScanOutcome::Verdict::Incomplete);
    QVERIFY(!session.results().removeAll());
    QVERIFY(QFileInfo::exists(innocent));
}

void TestEngineScan::anEngineThatCannotStartFallsBackToClamscan()
{
    // The engine's folder has a name no other account can guess, the same for every program of
    // this account; where it cannot be used all the same (here: made by someone else, open to
    // others), the scan says so and runs with clamscan.
    ScanFixture fixture;
    const QString folder = fixture.tree.dir(u"Users/ana/Downloads"_s);
    fixture.tree.file(u"Users/ana/Downloads/eicar.com"_s, eicar);
    ScanSession session(fixture.context());
    session.engine().setSystemSignatures(false);
    // The engine folder's path is known before any engine is started.
    const QString engineFolder = session.engine().engineService().folder();
    // Checks only the shape of the last name: a prefix, a decimal number, then hexadecimal parts
    // of 10 and 16 digits.
    QVERIFY2(QRegularExpression(u"/quorvex-engine-\\d+-[0-9a-f]{10}-[0-9a-f]{16}$"_s).match(engineFolder).hasMatch(),
             qPrintable(engineFolder));
    // Another EngineService built for the same process settings gets the same folder.
    QCOMPARE(EngineService::of(fixture.context().process, false).folder(), engineFolder);
    ScanFixture other;
    // A second, separately built fixture gets a different folder.
    QVERIFY(EngineService::of(other.context().process, false).folder() != engineFolder);

    // Creating the folder here makes it one the engine did not make itself.
    QVERIFY(QDir().mkpath(engineFolder));
    const auto gone = qScopeGuard([&engineFolder] { QDir(engineFolder).removeRecursively(); });
    // 0755 lets other accounts read and enter the folder; the engine does not start from it, and
    // the scan uses clamscan.
    QCOMPARE(::chmod(QFile::encodeName(engineFolder).constData(), 0755), 0);
    session.setOpenPanel(std::make_shared<ScriptedOpenPanel>(folder));
    QSignalSpy notices(&session.engine(), &EngineScan::notice);
    QVERIFY(runEngineScan(session, false));
    QVERIFY2(session.outcome().error.isEmpty(), qPrintable(session.outcome().error));
    QCOMPARE(session.detections().count(), 1);
    // A single notice, naming both the failed start and clamscan.
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().first().toString().contains(u"could not be started"_s) &&
                 notices.first().first().toString().contains(u"clamscan"_s),
             qPrintable(notices.first().first().toString()));
}
