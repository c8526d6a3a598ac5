/*
 * Runs the database tool as a separate process, found through the QUORVEX_DBTOOL environment
 * variable, and checks its exit codes, its output streams and the files it leaves. The tests cover
 * opening the password vectors, sealing then opening, errors for damaged containers and bad
 * arguments, and building the set and the update archive from the source databases. They also
 * cover inputs and outputs that are named pipes. Each test works inside a MacTree, whose file and
 * path calls create and name the files under test, and reads results back through contents.
 */
#include "TestDbTool.h"
#include "database/DatabaseKeys.h"

#include "database/ContainerReader.h"
#include "support/MacTree.h"
#include "support/ProcessRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

ProcessRun dbtool(const QStringList& arguments)
{
    // Runs the tool to its end with the given arguments; ProcessRun gives back the exit code and
    // both output streams.
    return runProgram(qEnvironmentVariable("QUORVEX_DBTOOL"), arguments);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sources()
{
    // The source databases that build-set and build-update read.
    return qEnvironmentVariable("QUORVEX_SOURCE_DIR") + u"/resources/databases"_s;
}

} // namespace

void TestDbTool::opensEveryPasswordVector_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("ciphertext");
    QTest::addColumn<QByteArray>("plaintext");
    // Each JSON file holds an array of vectors. Every vector becomes a row named by its version
    // and title, with the ciphertext and plaintext decoded from hex.
    for (const QString& name : {u"v3-password.json"_s, u"v2-password.json"_s}) {
        QFile file(QStringLiteral(QUORVEX_TEST_DATA_DIR) + u"/rncryptor/"_s + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
            const QJsonObject vector = value.toObject();
            QTest::addRow("v%d %s", vector.value(u"version"_s).toInt(),
                          qPrintable(vector.value(u"title"_s).toString()))
                << vector.value(u"password"_s).toString()
                << QByteArray::fromHex(vector.value(u"ciphertext_hex"_s).toString().toLatin1())
                << QByteArray::fromHex(vector.value(u"plaintext_hex"_s).toString().toLatin1());
        }
    }
}

void TestDbTool::opensEveryPasswordVector()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, ciphertext);
    QFETCH(QByteArray, plaintext);
    MacTree tree;
    const QString container = tree.file(u"vector.bin"_s, ciphertext);
    // With no output path the plaintext goes to standard output. The second run names an output
    // file and must write the same bytes into it.
    const ProcessRun toStdout = dbtool({u"open"_s, u"--password"_s, password, container});
    QCOMPARE(toStdout.exitCode, 0);
    QCOMPARE(toStdout.out, plaintext);

    const ProcessRun toFile =
        dbtool({u"open"_s, u"--password"_s, password, container, tree.path(u"plain"_s)});
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(contents(tree.path(u"plain"_s)), plaintext);
}

void TestDbTool::openFailsWithTheErrorAndWritesNothing_data()
{
    QTest::addColumn<QString>("password");
    // Bytes cut from the end, or -1 to alter the last byte.
    QTest::addColumn<int>("truncateBy");
    QTest::addColumn<QString>("message");
    // Each row names text that must appear in the tool's standard error.
    QTest::newRow("wrong password") << u"wrong"_s << 0 << u"Decryption failed: bad padding"_s;
    QTest::newRow("cut short") << u"right"_s << 1 << u"Decryption failed"_s;
    QTest::newRow("stored HMAC altered") << u"right"_s << -1 << u"HMAC Mismatch"_s;
}

void TestDbTool::openFailsWithTheErrorAndWritesNothing()
{
    QFETCH(QString, password);
    QFETCH(int, truncateBy);
    QFETCH(QString, message);
    MacTree tree;
    const QString plain = tree.file(u"plain.txt"_s, QByteArray(100, 'p'));
    // A genuine container sealed with the password "right", then damaged as the row says.
    QCOMPARE(dbtool({u"seal"_s, u"--password"_s, u"right"_s, plain, tree.path(u"sealed"_s)}).exitCode, 0);
    QByteArray sealed = contents(tree.path(u"sealed"_s));
    // With -1 the lowest bit of the last byte is flipped and the length is kept; with 1 one byte
    // is chopped off the end.
    if (truncateBy < 0) {
        sealed[sealed.size() - 1] = static_cast<char>(sealed.back() ^ 1);
    } else {
        sealed.chop(truncateBy);
    }
    tree.file(u"sealed"_s, sealed);

    const ProcessRun run =
        dbtool({u"open"_s, u"--password"_s, password, tree.path(u"sealed"_s), tree.path(u"out"_s)});
    // A failed open exits with 1, creates no output file and prints nothing to standard output.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(tree.path(u"out"_s)));
    QVERIFY(run.out.isEmpty());
}

void TestDbTool::sealThenOpen_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("plaintext");
    QTest::newRow("v3") << u"3"_s << DatabaseKeys::ruleDatabase() << QByteArray("<db/>");
    QTest::newRow("v2 non-ASCII") << u"2"_s << u"Passwört 中文"_s << QByteArray(5000, 'z');
    QTest::newRow("empty plaintext") << u"3"_s << u"x"_s << QByteArray();
    // With no format, the row writes an empty file in place of a sealed one, and opening it must
    // succeed with empty output.
    QTest::newRow("empty file opens to nothing") << QString() << u"x"_s << QByteArray();
}

void TestDbTool::sealThenOpen()
{
    QFETCH(QString, format);
    QFETCH(QString, password);
    QFETCH(QByteArray, plaintext);
    MacTree tree;
    const QString input = tree.file(u"in"_s, plaintext);
    if (format.isEmpty()) {
        tree.file(u"sealed"_s, QByteArray());
    } else {
        QCOMPARE(dbtool({u"seal"_s, u"--password"_s, password, u"--format"_s, format, input,
                         tree.path(u"sealed"_s)})
                     .exitCode,
                 0);
        // The first byte of the container is the format number, so the v3 rows expect 3 and the v2
        // row expects 2.
        QCOMPARE(contents(tree.path(u"sealed"_s)).at(0), static_cast<char>(format.toInt()));
    }
    const ProcessRun run = dbtool({u"open"_s, u"--password"_s, password, tree.path(u"sealed"_s)});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, plaintext);
}

void TestDbTool::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each row is a misuse that must end with exit code 2 and a usage line, unlike the exit code 1
    // the other tests expect for failures.
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{u"polish"_s};
    QTest::newRow("seal without password") << QStringList{u"seal"_s, u"a"_s, u"b"_s};
    QTest::newRow("seal with format 1")
        << QStringList{u"seal"_s, u"--password"_s, u"p"_s, u"--format"_s, u"1"_s, u"a"_s, u"b"_s};
    QTest::newRow("open without input") << QStringList{u"open"_s, u"--password"_s, u"p"_s};
    QTest::newRow("unknown option") << QStringList{u"open"_s, u"--key"_s, u"p"_s, u"a"_s};
    QTest::newRow("build-set without output") << QStringList{u"build-set"_s, u"src"_s};
}

void TestDbTool::badArguments()
{
    QFETCH(QStringList, arguments);
    const ProcessRun run = dbtool(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.contains(u"usage:"_s));
}

void TestDbTool::buildsTheShippedSet()
{
    MacTree tree;
    // The set must hold exactly seven files, and each container is decrypted here with
    // ContainerReader and compared with its source.
    const ProcessRun run = dbtool({u"build-set"_s, sources(), tree.path(u"set"_s)});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QStringList built = QDir(tree.path(u"set"_s)).entryList(QDir::Files);
    built.sort();
    QCOMPARE(built, (QStringList{u"bundle.db"_s, u"certs.db"_s, u"daily.cud"_s, u"hash.check"_s, u"live.db"_s,
                                 u"main.cud"_s, u"malware.db"_s}));

    // Shared by every decrypt below; only the decrypted bytes are checked.
    std::optional<RNCryptorError> error;
    const auto rules =
        ContainerReader::decrypt(contents(tree.path(u"set/malware.db"_s)), DatabaseKeys::ruleDatabase(), &error);
    // A failed decrypt gives an empty array, which cannot equal a non-empty source file.
    QCOMPARE(rules.value_or(QByteArray()), contents(sources() + u"/malware.xml"_s));
    for (const QString& list : {u"live"_s, u"certs"_s, u"bundle"_s}) {
        const auto text = ContainerReader::decrypt(contents(tree.path(u"set/"_s + list + u".db"_s)),
                                                           DatabaseKeys::lists(), &error);
        QCOMPARE(text.value_or(QByteArray()), contents(sources() + u'/' + list + u".txt"_s));
    }
    // main.cud is checked only by its first nine bytes, the header it must start with.
    QCOMPARE(contents(tree.path(u"set/main.cud"_s)).left(9), QByteArray("ClamAV-VD"));
}

void TestDbTool::refusesABrokenRuleDocument()
{
    MacTree tree;
    // The virus element is never closed, so the document does not parse.
    tree.file(u"src/malware.xml"_s, "<rules><virus name=\"A\"></rules>");
    const ProcessRun run = dbtool({u"build-set"_s, tree.path(u"src"_s), tree.path(u"set"_s)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"malware.xml is not a valid rule document"_s), qPrintable(run.err));
    // A refused source leaves no rule database behind.
    QVERIFY(!QFileInfo::exists(tree.path(u"set/malware.db"_s)));
}

void TestDbTool::buildsAnUpdateArchive()
{
    MacTree tree;
    const ProcessRun run = dbtool({u"build-update"_s, sources(), tree.path(u"temp.zip"_s)});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Listed by Python's zipfile, a reader other than the updater's.
    QProcess list;
    list.start(u"python3"_s, {u"-c"_s, u"import sys, zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))"_s,
                              tree.path(u"temp.zip"_s)});
    QVERIFY(list.waitForFinished());
    // The script prints one member name per line; empty parts are dropped before sorting.
    QStringList members = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    members.sort();
    // Six members: the same files as the built set, without main.cud.
    QCOMPARE(members, (QStringList{u"bundle.db"_s, u"certs.db"_s, u"daily.cud"_s, u"hash.check"_s,
                                   u"live.db"_s, u"malware.db"_s}));
}

void TestDbTool::inputsAreRegularFilesOrStandardInput()
{
    MacTree tree;
    const QString fifo = tree.path(u"pipe"_s);
    // A named pipe that no process has opened for writing.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A pipe with no writer (or a device) would hold the tool for ever, or feed it without end.
    for (const QString& command : {u"open"_s, u"seal"_s}) {
        const ProcessRun run = dbtool({command, u"--password"_s, u"p"_s, fifo, tree.path(u"out"_s)});
        QCOMPARE(run.exitCode, 1);
        // Both commands refuse the pipe and create no output file.
        QVERIFY2(run.err.contains(u"not a regular file"_s), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(tree.path(u"out"_s)));
    }

    // Standard input is read to its end.
    QProcess seal;
    // The path - names standard input as the source.
    seal.start(qEnvironmentVariable("QUORVEX_DBTOOL"), {u"seal"_s, u"--password"_s, u"p"_s, u"-"_s, tree.path(u"sealed"_s)});
    QVERIFY(seal.waitForStarted());
    seal.write("from standard input");
    // Closing the write channel gives the tool end of file, so it can finish.
    seal.closeWriteChannel();
    QVERIFY(seal.waitForFinished(30000));
    QCOMPARE(seal.exitCode(), 0);
    // Opening the result must give back exactly the bytes written to standard input.
    QCOMPARE(dbtool({u"open"_s, u"--password"_s, u"p"_s, tree.path(u"sealed"_s)}).out, QByteArray("from standard input"));
}

void TestDbTool::anOutputThatIsAPipeIsWrittenIntoNotReplaced()
{
    MacTree tree;
    const QString plain = tree.file(u"plain"_s, "secret rules");
    QCOMPARE(dbtool({u"seal"_s, u"--password"_s, u"p"_s, plain, tree.path(u"sealed"_s)}).exitCode, 0);
    const QString fifo = tree.path(u"pipe"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // lstat checks the path itself, so this is true only while a FIFO is still there and has not
    // been replaced by a regular file.
    const auto isFifo = [&] {
        struct stat status {};
        return ::lstat(QFile::encodeName(fifo).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
    };

    // Nobody reads: refused, the pipe stays, whichever command names it.
    const QList<QStringList> commands{{u"open"_s, u"--password"_s, u"p"_s, tree.path(u"sealed"_s), fifo},
                                      {u"seal"_s, u"--password"_s, u"p"_s, plain, fifo},
                                      {u"build-update"_s, sources(), fifo}};
    for (const QStringList& command : commands) {
        const ProcessRun unread = dbtool(command);
        // Each of open, seal and build-update must exit with 1 and name the missing reader.
        QVERIFY2(unread.exitCode == 1 && unread.err.contains(u"nothing reads from that pipe"_s), qPrintable(unread.err));
        QVERIFY2(isFifo(), qPrintable(command.first()));
    }
    // The same for a file of the set that build-set writes.
    const QString set = tree.dir(u"set"_s);
    const QString fifoInSet = set + u"/malware.db"_s;
    QCOMPARE(::mkfifo(QFile::encodeName(fifoInSet).constData(), 0600), 0);
    // build-set must fail as well when one of its output files is a pipe, and it must leave that
    // pipe in place.
    QCOMPARE(dbtool({u"build-set"_s, sources(), set}).exitCode, 1);
    struct stat status {};
    QVERIFY(::lstat(QFile::encodeName(fifoInSet).constData(), &status) == 0 && S_ISFIFO(status.st_mode));

    QByteArray received;
    std::thread reader([&] {
        // Opening the read end blocks until a writer opens the pipe, and reading then runs until
        // the writer closes it.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY);
        char buffer[256];
        for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, n);
        }
        ::close(fd);
    });
    // The reader opens its end a moment later; the tool is tried until it is there.
    int exitCode = -1;
    // Up to 100 runs. Until the reader has opened its end, the tool refuses as above, so it is
    // tried again until it exits with 0.
    for (int attempt = 0; attempt < 100 && exitCode != 0; ++attempt) {
        exitCode = dbtool({u"open"_s, u"--password"_s, u"p"_s, tree.path(u"sealed"_s), fifo}).exitCode;
    }
    reader.join();
    QCOMPARE(exitCode, 0);
    // The reader got the plaintext through the pipe, and the pipe itself was not replaced.
    QCOMPARE(received, QByteArray("secret rules"));
    QVERIFY(isFifo());
}
