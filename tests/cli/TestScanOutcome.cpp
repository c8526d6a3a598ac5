#include "TestScanOutcome.h"

#include "ScriptedTerminal.h"
#include "cli/CommandLine.h"
#include "support/MacTree.h"
#include "support/Undeletable.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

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

const QByteArray rules = R"(<?xml version="1.0"?>
<rules>
  <virus name="Adware.Agent"><item tipul="locatia" undeSaCaut="home">Library/LaunchAgents/com.bad.plist</item></virus>
  <virus name="EICAR-Test-File"><item tipul="locatia" undeSaCaut="home" ceSaCaut="EICAR-TEST">Downloads</item></virus>
</rules>
)";

// Sets an environment variable for as long as it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QString& value)
        : name(name)
        , old(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable() { qputenv(name, old); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
    QByteArray old;
};

} // namespace

void TestScanOutcome::initTestCase()
{
    QVERIFY(QFileInfo(qEnvironmentVariable("QUORVEX_DATA_DIR")).isDir());
}

void TestScanOutcome::exitStatusAndSummary_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QString>("removal");
    QTest::addColumn<bool>("engineThreat");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("summary");

    const QString one = u"We have detected: 1 virus hidden into your Mac"_s;
    const QString two = u"We have detected: 2 viruses hidden into your Mac"_s;
    const QString three = u"We have detected: 3 viruses hidden into your Mac"_s;
    const QString refusedHome = u"No threats found in what could be scanned; access was not granted to ROOT/Users/ana"_s;
    // kind, rules, access granted, removal, a threat for the engine, exit status, summary
    QTest::newRow("quick") << u"quick"_s << u"fine"_s << true << u"none"_s << true << 1 << two;
    QTest::newRow("quick, clean tree") << u"quick"_s << u"clean tree"_s << true << u"none"_s << false << 0
                                       << u"Your Mac is clean"_s;
    QTest::newRow("quick, removal complete") << u"quick"_s << u"fine"_s << true << u"complete"_s << true << 1 << two;
    QTest::newRow("quick, removal blocked") << u"quick"_s << u"fine"_s << true << u"blocked"_s << true << 4 << two;
    QTest::newRow("quick, removal declined") << u"quick"_s << u"fine"_s << true << u"declined"_s << true << 4 << two;
    // Without access only the presence of a path is tested: the agent is found, the download not read.
    QTest::newRow("quick, refused") << u"quick"_s << u"fine"_s << false << u"none"_s << true << 1 << one;
    QTest::newRow("quick, rules missing") << u"quick"_s << u"missing"_s << true << u"none"_s << true << 2 << QString();
    QTest::newRow("quick, store corrupt") << u"quick"_s << u"corrupt"_s << true << u"none"_s << true << 2 << QString();
    QTest::newRow("full") << u"full"_s << u"fine"_s << true << u"none"_s << true << 1 << three;
    QTest::newRow("full, clean tree") << u"full"_s << u"clean tree"_s << true << u"none"_s << false << 0
                                      << u"Your Mac is clean"_s;
    QTest::newRow("full, removal complete") << u"full"_s << u"fine"_s << true << u"complete"_s << true << 1 << three;
    QTest::newRow("full, removal blocked") << u"full"_s << u"fine"_s << true << u"blocked"_s << true << 4 << three;
    QTest::newRow("full, rules missing") << u"full"_s << u"missing"_s << true << u"none"_s << true << 2 << one;
    QTest::newRow("full, rules missing, engine clean")
        << u"full"_s << u"missing"_s << true << u"none"_s << false << 2
        << u"No threats found by the engine, but the rules did not run: The malware database could not be opened."_s;
    QTest::newRow("full, store corrupt") << u"full"_s << u"corrupt"_s << true << u"none"_s << true << 2 << one;
    QTest::newRow("full, home refused") << u"full"_s << u"fine"_s << false << u"none"_s << true << 1 << one;
    QTest::newRow("full, home refused, engine clean")
        << u"full"_s << u"fine"_s << false << u"none"_s << false << 0 << refusedHome;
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

    MacTree tree;
    MacTree home;
    const QString engine = home.file(u"clamscan"_s, stubEngine);
    QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The store is still found through the account's home.
    ScopedVariable homeVariable("HOME", home.root());
    Environment process;
    process.accountHome = home.root();
    process.applicationDataFolder = home.path(u".local/share/Quorvex"_s);
    process.engineProgram = engine;
    if (rules != u"clean tree"_s) {
        tree.file(u"Users/ana/Library/LaunchAgents/com.bad.plist"_s, "<plist/>");
        tree.file(u"Users/ana/Downloads/eicar.com"_s, "EICAR-TEST");
    }
    tree.file(u"Users/ana/Downloads/tool.bin"_s, engineThreat ? "STUB-THREAT" : "nothing");
    const QString rulesFile = home.file(u"rules.xml"_s, ::rules);

    QStringList arguments{u"quorvex-cli"_s, u"--root"_s, tree.root(), u"--home"_s, u"/Users/ana"_s};
    if (granted) {
        arguments.append(u"--allow-access"_s);
    }
    arguments += QStringList{u"scan"_s, kind};
    if (kind == u"full"_s) {
        // The stub engine is a program of its own.
        arguments += QStringList{tree.path(u"Users/ana"_s), u"--no-system-signatures"_s, u"--engine"_s, u"clamscan"_s};
    }
    arguments += QStringList{u"--no-update"_s};
    if (rules == u"missing"_s) {
        arguments += QStringList{u"--rules"_s, home.path(u"missing.xml"_s)};
    } else if (rules == u"corrupt"_s) {
        home.file(u"Documents/Varo/malwareBase/malware.db"_s, "not a database");
    } else {
        arguments += QStringList{u"--rules"_s, rulesFile};
    }
    std::unique_ptr<Undeletable> kept;
    if (removal != u"none"_s) {
        arguments.append(u"--remove"_s);
        if (removal != u"declined"_s) {
            arguments.append(u"--yes"_s);
        }
        if (removal == u"blocked"_s) {
            kept = std::make_unique<Undeletable>(tree.path(u"Users/ana/Downloads/eicar.com"_s));
            QVERIFY(kept->isSet());
        }
    }

    ScriptedTerminal text(false);
    QCOMPARE(CommandLine(process).run(arguments, text), exitStatus);
    ScriptedTerminal json(false);
    summary.replace(u"ROOT"_s, tree.root());
    if (removal == u"none"_s) {
        QCOMPARE(CommandLine(process).run(arguments + QStringList{u"--json"_s}, json), exitStatus);
    }
    kept.reset();

    if (summary.isEmpty()) {
        // Nothing ran: the reason on standard error, nothing on standard output.
        QVERIFY2(text.errors.contains(u"could not be opened"_s), qPrintable(text.errors));
        QVERIFY(text.output.isEmpty());
        return;
    }
    QVERIFY2(text.output.contains(QByteArray(summary.toUtf8() + "\n")), text.output.constData());
    QVERIFY(!text.output.contains("clean") || summary.contains(u"clean"_s));
    if (rules == u"missing"_s || rules == u"corrupt"_s) {
        QVERIFY2(text.errors.contains(u"the rules did not run"_s), qPrintable(text.errors));
    }
    if (removal == u"none"_s) {
        const QJsonObject result = QJsonDocument::fromJson(json.output).object();
        QCOMPARE(result.value(u"summary"_s).toString(), summary);
    }
}
