/*
 * Checks the terminal side of the command line. The access prompt must ask for a folder on a
 * terminal, remember a refusal and stay silent without a terminal. Global options must be read
 * wherever they stand among the words, and help and version must print to standard output and exit
 * 0. Prompts are driven through a scripted terminal that feeds its answers in order, and scans run
 * against a temporary tree.
 */
#include "TestTerminal.h"

#include "terminal/CliIO.h"
#include "cli/CommandLine.h"
#include "cli/TerminalAccessPrompt.h"
#include "ScriptedTerminal.h"
#include "support/MacTree.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Window wording handed to the prompt; the terminal question must swap its Click instruction for a
// Type y one.
const AccessPromptTexts windowTexts{u"Allow Access"_s,
                                    u"Quorvex needs to access this path to continue. Click Allow to continue."_s,
                                    u"Allow"_s};

// Asks about one folder, passing it as both paths and as the filter's root; the result is the
// granted path, or nullopt on refusal.
std::optional<QString> ask(TerminalAccessPrompt& prompt, const QString& folder)
{
    const AncestorFolderFilter delegate(QUrl::fromLocalFile(folder));
    return prompt.askForAccess(folder, folder, delegate, windowTexts);
}

} // namespace

void TestTerminal::questionStartsOnALineOfItsOwn()
{
    MacTree tree;
    const QString home = tree.dir(u"Users/ana"_s);
    ScriptedTerminal terminal(true, {u"y"_s});
    TerminalAccessPrompt prompt(terminal, false, true);
    terminal.progress(u"Scan in progress  25.00%  detections: 0"_s);
    QCOMPARE(ask(prompt, home), home);

    // The progress line is wiped before the question, which begins at the start of a line.
    const qsizetype question = terminal.errors.indexOf(u"Allow Access:"_s);
    QVERIFY2(question > 0, qPrintable(terminal.errors));
    QCOMPARE(terminal.errors.at(question - 1), u'\r');
    // Spaces then a carriage return overwrite the progress line before the question is written.
    QVERIFY(terminal.errors.left(question).endsWith(u' ' + QString(u'\r')));
    const QString asked = terminal.errors.mid(question);
    QVERIFY2(asked.contains(u"Type y"_s) && !asked.contains(u"Click"_s), qPrintable(asked));
    QVERIFY(asked.contains(home));
}

void TestTerminal::aRefusedFolderIsAskedForOnce()
{
    MacTree tree;
    const QString home = tree.dir(u"Users/ana"_s);
    // Two answers are queued but only n is read: the refusal is remembered and the y is never
    // asked for.
    ScriptedTerminal terminal(true, {u"n"_s, u"y"_s});
    TerminalAccessPrompt prompt(terminal, false, true);
    QCOMPARE(ask(prompt, home), std::nullopt);
    QCOMPARE(ask(prompt, home), std::nullopt);
    QCOMPARE(terminal.errors.count(u"Allow Access:"_s), 1);
    // A folder that is not there is never asked about.
    QCOMPARE(ask(prompt, tree.path(u"Users/bob"_s)), std::nullopt);
    QCOMPARE(terminal.errors.count(u"Allow Access:"_s), 1);
}

void TestTerminal::noTerminalNoQuestion()
{
    MacTree tree;
    const QString home = tree.dir(u"Users/ana"_s);
    ScriptedTerminal pipe(false, {u"y"_s});
    TerminalAccessPrompt refusing(pipe, false, true);
    QCOMPARE(ask(refusing, home), std::nullopt);
    QVERIFY(pipe.errors.isEmpty());
    // Built with its two flags the other way round, this prompt grants the folder with no terminal
    // and no question.
    TerminalAccessPrompt allowing(pipe, true, false);
    QCOMPARE(ask(allowing, home), home);
}

void TestTerminal::globalOptionsAnywhere_data()
{
    QTest::addColumn<QStringList>("order");
    // GLOBAL stands for the global options, RULES for the scan's own.
    QTest::newRow("before the command") << QStringList{u"GLOBAL"_s, u"scan"_s, u"quick"_s, u"RULES"_s};
    QTest::newRow("after the command") << QStringList{u"scan"_s, u"quick"_s, u"RULES"_s, u"GLOBAL"_s};
    QTest::newRow("between the words") << QStringList{u"scan"_s, u"GLOBAL"_s, u"quick"_s, u"RULES"_s};
}

void TestTerminal::globalOptionsAnywhere()
{
    QFETCH(QStringList, order);
    MacTree tree;
    tree.file(u"Users/ana/Library/LaunchAgents/com.bad.plist"_s);
    // One rule naming the plist under the home gives one hit, so every order must reach exit 1 and
    // the singular summary.
    const QString rules = tree.file(u"rules.xml"_s, "<db><virus name=\"Bad\"><item tipul=\"locatia\" undeSaCaut=\"home\">"
                                                    "Library/LaunchAgents/com.bad.plist</item></virus></db>");
    QStringList arguments{u"quorvex-cli"_s};
    for (const QString& word : order) {
        if (word == u"GLOBAL"_s) {
            arguments += {u"--root"_s, tree.root(), u"--allow-access"_s, u"--home=/Users/ana"_s};
        } else if (word == u"RULES"_s) {
            arguments += {u"--rules"_s, rules, u"--no-update"_s, u"--json"_s};
        } else {
            arguments += word;
        }
    }
    ScriptedTerminal terminal(false);
    // --root and --home steer the scan into the tree, so the process environment is enough.
    QCOMPARE(CommandLine(Environment::fromProcess()).run(arguments, terminal), 1);
    const QJsonObject result = QJsonDocument::fromJson(terminal.output).object();
    QCOMPARE(result.value(u"summary"_s).toString(), u"We have detected: 1 virus hidden into your Mac"_s);
}

void TestTerminal::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shown");
    QTest::newRow("help") << QStringList{u"--help"_s} << u"grant home|applications|whole"_s;
    QTest::newRow("scan help") << QStringList{u"scan"_s, u"--help"_s} << u"--rules <FILE.xml>"_s;
    // -h before the command word still prints the general usage.
    QTest::newRow("grant help") << QStringList{u"-h"_s, u"grant"_s} << u"usage: quorvex-cli"_s;
    QTest::newRow("version") << QStringList{u"--version"_s} << u"quorvex-cli 0."_s;
}

void TestTerminal::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shown);
    ScriptedTerminal terminal(false);
    QCOMPARE(CommandLine(Environment::fromProcess()).run(QStringList{u"quorvex-cli"_s} + arguments, terminal), 0);
    QVERIFY2(QString::fromUtf8(terminal.output).contains(shown), terminal.output.constData());
    QVERIFY(terminal.errors.isEmpty());
}
