/*
 * Runs the command line's scan over a small temporary tree for each mix of scan kind, rule source,
 * access, removal and fault. It checks that each ending gives the expected exit status, the same
 * summary in the text and in the JSON object, and the right list of parts left unscanned. Each row
 * builds a scanned root and a separate home. The home holds a shell-script engine, the rules file
 * and, in one case, a broken store. The command runs once for text and, when nothing is removed,
 * again with --json.
 */
#include "TestScanOutcome.h"

#include "ScriptedTerminal.h"
#include "cli/CommandLine.h"
#include "support/MacTree.h"
#include "support/Undeletable.h"
#include "scan/SignatureSet.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// An engine that reports every file holding "STUB-THREAT", as clamscan words it.
const QByteArray stubEngine = R"(#!/bin/sh
for target; do :; done
found=0
for file in $(find "$target" -type f); do
    if grep -q STUB-THREAT "$file"; then echo "$file: Stub.Threat FOUND"; found=1; else echo "$file: OK"; fi
done
exit $found
)";

// An engine that names the first file it meets (a threat when it holds one), then aborts.
const QByteArray abortingEngine = R"(#!/bin/sh
for target; do :; done
file=$(find "$target" -type f -name tool.bin | head -n 1)
if grep -q STUB-THREAT "$file"; then echo "$file: Stub.Threat FOUND"; else echo "$file: OK"; fi
echo "LibClamAV Error: scan aborted" >&2
exit 2
)";

// The first rule's item text is the agent plist path the tree writes. The second names Downloads
// with the string eicar.com holds, so a fine tree gives two rule hits. The timeout row splices a
// third rule in before the closing tag.
const QByteArray rules = R"(<?xml version="1.0"?>
<rules>
  <virus name="Adware.Agent"><item tipul="locatia" undeSaCaut="home">Library/LaunchAgents/com.bad.plist</item></virus>
  <virus name="EICAR-Test-File"><item tipul="locatia" undeSaCaut="home" ceSaCaut="EICAR-TEST">Downloads</item></virus>
</rules>
)";

// Sets an environment variable for as long as it lives.
class ScopedVariable {
public:
    // Keeps the variable's current bytes before overwriting it, so the destructor writes them
    // back; name is held as a raw pointer and must outlive the object, as the literal at the one
    // use does.
    ScopedVariable(const char* name, const QString& value)
        : name(name)
        , old(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable() { qputenv(name, old); }
    // Copying is deleted so only one destructor restores the old value.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
    QByteArray old;
};

} // namespace

void TestScanOutcome::initTestCase()
{
    // Every row passes this variable as the data folder, so the whole test stops here unless it
    // names an existing directory.
    QVERIFY(QFileInfo(qEnvironmentVariable("QUORVEX_DATA_DIR")).isDir());
}

void TestScanOutcome::exitStatusAndSummary_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QString>("removal");
    QTest::addColumn<bool>("engineThreat");
    // Across the rows: 0 goes with clean, 1 with threats, 2 with failed and 5 with incomplete. 4
    // goes with removal that was blocked or declined, though threats were found.
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("summary");
    // What else happens: "" (nothing), "engine aborts", "rule times out", "matcher fails",
    // "too large", "too deep"; and the verdict said.
    QTest::addColumn<QString>("twist");
    QTest::addColumn<QString>("verdict");

    // Quick over the fine tree reports the two rule hits; full with the same tree adds the
    // engine's hit on tool.bin, making three.
    const QString one = u"We have detected: 1 virus hidden into your Mac"_s;
    const QString two = u"We have detected: 2 viruses hidden into your Mac"_s;
    const QString three = u"We have detected: 3 viruses hidden into your Mac"_s;
    // ROOT is replaced with the temporary tree's root before any comparison, since the refused
    // home is named by its full path.
    const QString refusedHome = u"No threats found in what could be scanned; access was not granted to ROOT/Users/ana"_s;
    const QString notAll = u"No threats found in what could be scanned; "_s;
    // kind, rules, access granted, removal, a threat for the engine, exit status, summary, twist, verdict
    QTest::newRow("quick") << u"quick"_s << u"fine"_s << true << u"none"_s << true << 1 << two << QString() << u"threats"_s;
    QTest::newRow("quick, clean tree") << u"quick"_s << u"clean tree"_s << true << u"none"_s << false << 0
                                       << u"Your Mac is clean"_s << QString() << u"clean"_s;
    QTest::newRow("quick, removal complete")
        << u"quick"_s << u"fine"_s << true << u"complete"_s << true << 1 << two << QString() << u"threats"_s;
    QTest::newRow("quick, removal blocked")
        << u"quick"_s << u"fine"_s << true << u"blocked"_s << true << 4 << two << QString() << u"threats"_s;
    QTest::newRow("quick, removal declined")
        << u"quick"_s << u"fine"_s << true << u"declined"_s << true << 4 << two << QString() << u"threats"_s;
    // Without access only the presence of a path is tested: the agent is found, the download not read.
    QTest::newRow("quick, refused") << u"quick"_s << u"fine"_s << false << u"none"_s << true << 1 << one << QString()
                                    << u"threats"_s;
    // For quick, rules that cannot be opened leave nothing to run; the empty summary sends these
    // rows to the error checks.
    QTest::newRow("quick, rules missing")
        << u"quick"_s << u"missing"_s << true << u"none"_s << true << 2 << QString() << QString() << u"failed"_s;
    QTest::newRow("quick, store corrupt")
        << u"quick"_s << u"corrupt"_s << true << u"none"_s << true << 2 << QString() << QString() << u"failed"_s;
    QTest::newRow("quick, rule times out") << u"quick"_s << u"clean tree"_s << true << u"none"_s << false << 5
                                           << notAll + u"1 search ran out of time"_s << u"rule times out"_s
                                           << u"incomplete"_s;
    QTest::newRow("quick, matcher fails") << u"quick"_s << u"clean tree"_s << true << u"none"_s << false << 5
                                          << notAll + u"1 search failed"_s << u"matcher fails"_s << u"incomplete"_s;
    QTest::newRow("full") << u"full"_s << u"fine"_s << true << u"none"_s << true << 1 << three << QString()
                          << u"threats"_s;
    QTest::newRow("full, clean tree") << u"full"_s << u"clean tree"_s << true << u"none"_s << false << 0
                                      << u"Your Mac is clean"_s << QString() << u"clean"_s;
    QTest::newRow("full, removal complete")
        << u"full"_s << u"fine"_s << true << u"complete"_s << true << 1 << three << QString() << u"threats"_s;
    QTest::newRow("full, removal blocked")
        << u"full"_s << u"fine"_s << true << u"blocked"_s << true << 4 << three << QString() << u"threats"_s;
    // What was found stands, whatever else went wrong.
    QTest::newRow("full, rules missing")
        << u"full"_s << u"missing"_s << true << u"none"_s << true << 1 << one << QString() << u"threats"_s;
    // With no engine hit to stand on, the rules failure decides: exit 2, with the reason inside
    // the summary.
    QTest::newRow("full, rules missing, engine clean")
        << u"full"_s << u"missing"_s << true << u"none"_s << false << 2
        << u"No threats found by the engine, but the rules did not run: The malware database could not be opened."_s
        << QString() << u"failed"_s;
    QTest::newRow("full, store corrupt")
        << u"full"_s << u"corrupt"_s << true << u"none"_s << true << 1 << one << QString() << u"threats"_s;
    QTest::newRow("full, home refused") << u"full"_s << u"fine"_s << false << u"none"_s << true << 1 << one
                                        << QString() << u"threats"_s;
    QTest::newRow("full, home refused, engine clean")
        << u"full"_s << u"fine"_s << false << u"none"_s << false << 5 << refusedHome << QString() << u"incomplete"_s;
    QTest::newRow("full, engine aborts after one file")
        << u"full"_s << u"clean tree"_s << true << u"none"_s << false << 2
        << u"No threats found in what the engine read before it failed: The scan engine failed."_s
        << u"engine aborts"_s << u"failed"_s;
    // The aborting engine reports tool.bin as a threat before failing, so the hit decides the
    // verdict while the JSON still carries the error.
    QTest::newRow("full, engine aborts after a threat") << u"full"_s << u"clean tree"_s << true << u"none"_s << true
                                                        << 1 << one << u"engine aborts"_s << u"threats"_s;
    QTest::newRow("full, too large") << u"full"_s << u"clean tree"_s << true << u"none"_s << false << 5
                                     << notAll + u"1 file was larger than the engine reads"_s << u"too large"_s
                                     << u"incomplete"_s;
    QTest::newRow("full, too deep") << u"full"_s << u"clean tree"_s << true << u"none"_s << false << 5
                                    << notAll + u"1 file was deeper than the engine goes"_s << u"too deep"_s
                                    << u"incomplete"_s;
}

// The same three-file tree scanned every way; each ending gives one exit status and one summary,
// in the text and in the JSON alike.
void TestScanOutcome::exitStatusAndSummary()
{
    QFETCH(QString, kind);
    QFETCH(QString, rules);
    QFETCH(bool, granted);
    QFETCH(QString, removal);
    QFETCH(bool, engineThreat);
    QFETCH(int, exitStatus);
    QFETCH(QString, summary);
    QFETCH(QString, twist);
    QFETCH(QString, verdict);

    MacTree tree;
    MacTree home;
    // The engine's own limits are the real engine's.
    const bool realEngine = twist == u"too large"_s || twist == u"too deep"_s;
    const QString engine = realEngine ? QStandardPaths::findExecutable(u"clamscan"_s)
                                      : home.file(u"clamscan"_s, twist == u"engine aborts"_s ? abortingEngine : stubEngine);
    if (!realEngine) {
        QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The store is still found through the account's home.
    ScopedVariable homeVariable("HOME", home.root());
    Environment process;
    process.accountHome = home.root();
    process.applicationDataFolder = home.path(u".local/share/Quorvex"_s);
    process.documentsFolder = home.path(u"Documents"_s);
    process.dataFolder = qEnvironmentVariable("QUORVEX_DATA_DIR");
    process.engineProgram = engine;
    // Clean-tree rows skip both rule targets; tool.bin is written in every row and holds the
    // engine's marker only when engineThreat is set.
    if (rules != u"clean tree"_s) {
        tree.file(u"Users/ana/Library/LaunchAgents/com.bad.plist"_s, "<plist/>");
        tree.file(u"Users/ana/Downloads/eicar.com"_s, "EICAR-TEST");
    }
    tree.file(u"Users/ana/Downloads/tool.bin"_s, engineThreat ? "STUB-THREAT" : "nothing");
    QByteArray ruleText = ::rules;
    // The matcher fault is a static switch; a scope guard turns it off again even when a failed
    // check returns early.
    std::optional<QScopeGuard<void (*)()>> faultEnds;
    if (twist == u"rule times out"_s) {
        // A name made to drive a pattern into catastrophic backtracking.
        tree.file(u"Users/ana/Library/LaunchAgents/"_s + QString(40, u'a') + u"!"_s, "MARK");
        ruleText.replace("</rules>", "<virus name=\"Slow\"><item tipul=\"signatureInLocatia\" undeSaCaut=\"home\" "
                                     "ceSaCaut=\"MARK\" filename=\"^(a+)+$\">Library/LaunchAgents</item></virus></rules>");
    } else if (twist == u"matcher fails"_s) {
        // Hyperscan refuses to search: the file it was to read is named, never clean.
        SignatureSet::setMatcherFaultForTesting(true);
        faultEnds.emplace([] { SignatureSet::setMatcherFaultForTesting(false); });
    } else if (twist == u"too large"_s) {
        // 4096 bytes is over the 2K passed with --max-filesize for this row, so the file is
        // expected in tooLarge.
        tree.file(u"Users/ana/Downloads/large.bin"_s, QByteArray(4096, 'x'));
    } else if (twist == u"too deep"_s) {
        QString deep = u"Users/ana/Downloads"_s;
        // Twenty levels, d0 to d19, so the reported path ends in /d19/deep.bin as checked below.
        for (int level = 0; level < 20; ++level) {
            deep += u"/d"_s + QString::number(level);
        }
        tree.file(deep + u"/deep.bin"_s, "nothing");
    }
    const QString rulesFile = home.file(u"rules.xml"_s, ruleText);

    // --home is the account's path inside the root, not on the host.
    QStringList arguments{u"quorvex-cli"_s, u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s};
    if (granted) {
        arguments.append(u"--allow-access"_s);
    }
    arguments += QStringList{u"scan"_s, kind};
    if (kind == u"full"_s) {
        // The stub engine is a program of its own.
        arguments += QStringList{tree.path(u"Users/ana"_s), u"--no-system-signatures"_s, u"--engine"_s, u"clamscan"_s};
        if (twist == u"too large"_s) {
            arguments += QStringList{u"--max-filesize"_s, u"2K"_s};
        }
    }
    arguments += QStringList{u"--no-update"_s};
    // Missing points --rules at a file never written. Corrupt passes no --rules and leaves a
    // non-database store under Documents. The other sources pass the written rules.
    if (rules == u"missing"_s) {
        arguments += QStringList{u"--rules"_s, home.path(u"missing.xml"_s)};
    } else if (rules == u"corrupt"_s) {
        home.file(u"Documents/Varo/malwareBase/malware.db"_s, "not a database");
    } else {
        arguments += QStringList{u"--rules"_s, rulesFile};
    }
    // For blocked removal eicar.com is made undeletable; the row stops at once if that cannot be
    // set.
    std::unique_ptr<Undeletable> kept;
    if (removal != u"none"_s) {
        arguments.append(u"--remove"_s);
        // Declined asks for removal without --yes on a non-terminal with no answers, and the table
        // expects exit 4 as for blocked.
        if (removal != u"declined"_s) {
            arguments.append(u"--yes"_s);
        }
        if (removal == u"blocked"_s) {
            kept = std::make_unique<Undeletable>(tree.path(u"Users/ana/Downloads/eicar.com"_s));
            QVERIFY(kept->isSet());
        }
    }

    ScriptedTerminal text(false);
    const int status = CommandLine(process).run(arguments, text);
    QVERIFY2(status == exitStatus, qPrintable(QString::number(status) + u'\n' + text.errors));
    ScriptedTerminal json(false);
    summary.replace(u"ROOT"_s, tree.root());
    // The JSON run happens only without removal, since the first run may already have deleted
    // files.
    if (removal == u"none"_s) {
        QCOMPARE(CommandLine(process).run(arguments + QStringList{u"--json"_s}, json), exitStatus);
    }
    kept.reset();

    // With removal the JSON run is skipped, so result is an empty object and only the text checks
    // that follow apply.
    const QJsonObject result = QJsonDocument::fromJson(json.output).object();
    if (removal == u"none"_s) {
        // One verdict, and the reason whenever there is one.
        QCOMPARE(result.value(u"verdict"_s).toString(), verdict);
        // The error key appears for every failed verdict, and also beside found threats when the
        // engine aborted or the rules could not be opened.
        QCOMPARE(result.contains(u"error"_s), verdict == u"failed"_s || twist == u"engine aborts"_s ||
                                                  (rules == u"missing"_s || rules == u"corrupt"_s));
    }
    if (summary.isEmpty()) {
        // Nothing ran: the reason on standard error, nothing on standard output but the object.
        QVERIFY2(text.errors.contains(u"could not be opened"_s), qPrintable(text.errors));
        QVERIFY(text.output.isEmpty());
        QVERIFY(result.value(u"error"_s).toString().contains(u"could not be opened"_s));
        return;
    }
    // The summary must end a line of standard output.
    QVERIFY2(text.output.contains(QByteArray(summary.toUtf8() + "\n")), text.output.constData());
    // Standard output may mention clean only when the summary itself is a clean one.
    QVERIFY(!text.output.contains("clean") || summary.contains(u"clean"_s));
    if (rules == u"missing"_s || rules == u"corrupt"_s) {
        QVERIFY2(text.errors.contains(u"the rules did not run"_s), qPrintable(text.errors));
    }
    if (removal == u"none"_s) {
        QCOMPARE(result.value(u"summary"_s).toString(), summary);
    }
    // Each part not scanned is named, in the text and the JSON alike.
    const auto named = [&](const QString& key, const QString& path) {
        QCOMPARE(result.value(key).toArray().size(), 1);
        QVERIFY2(result.value(key).toArray().first().toString().contains(path), json.output.constData());
        QVERIFY2(text.errors.contains(path), qPrintable(text.errors));
    };
    if (twist == u"rule times out"_s) {
        named(u"timedOut"_s, u"Slow: ^(a+)+$"_s);
    } else if (twist == u"matcher fails"_s) {
        // A matcher failure names the file it was reading, tool.bin, instead of passing it as
        // clean.
        named(u"ruleErrors"_s, tree.path(u"Users/ana/Downloads/tool.bin"_s));
    } else if (twist == u"too large"_s) {
        named(u"tooLarge"_s, tree.path(u"Users/ana/Downloads/large.bin"_s));
    } else if (twist == u"too deep"_s) {
        named(u"tooDeep"_s, u"/d19/deep.bin"_s);
    } else if (twist == u"engine aborts"_s) {
        // An abort lists nothing skipped; the engine's own message must reach the JSON error.
        QVERIFY2(result.value(u"error"_s).toString().contains(u"scan aborted"_s), json.output.constData());
    }
}
