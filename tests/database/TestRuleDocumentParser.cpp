/*
 * Checks RuleDocumentParser, which turns an XML rule document into a list of threats, each with
 * rule items, and hands that list to its delegate through rulesLoaded. Each test sets a Recorder
 * as delegate, calls loadData, then checks the call count, the error string and a
 * one-line-per-threat text made by describe. Accepted documents must give exactly one call and no
 * error. Refused ones, from broken XML to entity tricks and deep nesting, must give no call and a
 * non-empty error.
 */
#include "TestRuleDocumentParser.h"

#include "database/RuleDocumentParser.h"

#include <QStringEncoder>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Counts deliveries and keeps the entries of the last one, so a test can tell no call from a call
// with an empty list.
struct Recorder : RuleDocumentReceiver {
    int calls = 0;
    QList<ThreatEntry> received;
    void rulesLoaded(QList<ThreatEntry> entries) override
    {
        ++calls;
        received = entries;
    }
};

QString text(const std::optional<QString>& value)
{
    // Absent values print as - and present ones in quotes, so a missing text and an empty one
    // print differently.
    return value ? u'"' + *value + u'"' : u"-"_s;
}

// One line per entry: "category name: [type base path signature filename subRegex depth] ...".
QString describe(const QList<ThreatEntry>& entries)
{
    // The threat's type prints as a number, then each item's type, base, four optional texts and
    // depth: a plain item holding p prints [11 1 "p" - - - 0].
    QStringList lines;
    for (const ThreatEntry& entry : entries) {
        QString line = QString::number(entry.type) + u' ' + text(entry.name) + u':';
        for (const RuleItem& item : entry.items) {
            line +=
                u" [%1 %2 %3 %4 %5 %6 %7]"_s.arg(static_cast<int>(item.type))
                    .arg(static_cast<int>(item.base))
                    .arg(text(item.path), text(item.signature), text(item.fileName), text(item.subRegex))
                    .arg(item.recursionDepth);
        }
        lines.append(line);
    }
    return lines.join(u'\n');
}

QByteArray wrap(const QByteArray& body)
{
    // Puts the body under an XML declaration and a <db> root.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<db>" + body + "</db>";
}

} // namespace

void TestRuleDocumentParser::parsesDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("expected");

    // A document with no threat elements still gives one call, with an empty list, so the expected
    // text is empty.
    QTest::newRow("root without threats")
        << QByteArray("<anything><other a=\"1\">x</other></anything>") << QString();
    // virus, ads_adware and junk are types 0, 1 and 2; an item with no attributes defaults to type
    // 11, base 1 and depth 0.
    QTest::newRow("categories and defaults")
        << wrap("<virus name=\"V\"/><ads_adware name=\"A\"/><junk name=\"J\"><item>p</item></junk>")
        << u"0 \"V\":\n1 \"A\":\n2 \"J\": [11 1 \"p\" - - - 0]"_s;
    QTest::newRow("all attributes")
        << wrap("<virus name=\"V\"><item tipul=\"signatureInLocatia\" undeSaCaut=\"home\" ceSaCaut=\"sig\" "
                "filename=\"f.*\" subRegexAdd=\"s\" recursionDepth=\"3\" other=\"x\">Library</item></virus>")
        << u"0 \"V\": [1 0 \"Library\" \"sig\" \"f.*\" \"s\" 3]"_s;
    // Items after a threat's closing tag still join the last threat opened; items before any
    // threat are dropped.
    QTest::newRow("siblings join the last threat like nested items")
        << wrap("<virus name=\"A\"><item>a1</item></virus><item>a2</item><junk name=\"B\"/><item>b1</item>")
        << u"0 \"A\": [11 1 \"a1\" - - - 0] [11 1 \"a2\" - - - 0]\n2 \"B\": [11 1 \"b1\" - - - 0]"_s;
    QTest::newRow("item before any threat is dropped")
        << wrap("<item>lost</item><virus name=\"A\"><item>kept</item></virus>")
        << u"0 \"A\": [11 1 \"kept\" - - - 0]"_s;
    QTest::newRow("self-closing item has no path")
        << wrap("<virus name=\"A\"><item tipul=\"locatia\"/></virus>") << u"0 \"A\": [0 1 - - - - 0]"_s;
    QTest::newRow("white space is part of the path")
        << wrap("<virus name=\"A\"><item>\n  Library/x \n</item></virus>")
        << u"0 \"A\": [11 1 \"\n  Library/x \n\" - - - 0]"_s;
    // A reference ends a text run and only the last run is kept: "one&amp;two" gives "two", and
    // "x&#59;" gives ";".
    QTest::newRow("text split at a reference keeps the last run")
        << wrap("<virus name=\"A\"><item>one&amp;two</item><item>x&#59;</item></virus>")
        << u"0 \"A\": [11 1 \"two\" - - - 0] [11 1 \";\" - - - 0]"_s;
    QTest::newRow("non-ASCII, line ends and long text stay whole")
        << wrap("<virus "
                "name=\"A\"><item>Library/\xc3\x84\x64ware/\xe2\x82\xac</item><item>a\r\nb</item><item>" +
                QByteArray(700, 'L') + "</item></virus>")
        << u"0 \"A\": [11 1 \"Library/Ädware/€\" - - - 0] [11 1 \"a\nb\" - - - 0] [11 1 \""_s +
               QString(700, u'L') + u"\" - - - 0]"_s;
    // Text after a child element is lost, text after a comment replaces the earlier run, CDATA
    // gives no path, and text after the threat's end is ignored.
    QTest::newRow("text after a nested element or a comment")
        << wrap("<virus name=\"A\"><item>kept<b/>lost</item><item>first<!-- c -->second</item>"
                "<item><![CDATA[cdata]]></item></virus>after")
        << u"0 \"A\": [11 1 \"kept\" - - - 0] [11 1 \"second\" - - - 0] [11 1 - - - - 0]"_s;
    // Keywords match case-sensitively: "yara" is 2, but "Yara", like the empty keyword, falls back
    // to 11.
    QTest::newRow("rule type keywords")
        << wrap("<virus name=\"A\"><item tipul=\"yara\"/><item tipul=\"Yara\"/><item tipul=\"regexpath\"/>"
                "<item tipul=\"signatureInLocatiaRegex\"/><item tipul=\"scaneazaTotInLocatiaRegex\"/>"
                "<item tipul=\"locatieCuMultipleRegexuri\"/><item tipul=\"verificareCertificat\"/>"
                "<item tipul=\"scanareDupaBundle\"/><item tipul=\"numeleExtensiei\"/>"
                "<item tipul=\"semnaturaExtensiei\"/><item tipul=\"\"/></virus>")
        << u"0 \"A\": [2 1 - - - - 0] [11 1 - - - - 0] [3 1 - - - - 0] [4 1 - - - - 0] [5 1 - - - - 0] "
           "[6 1 - - - - 0] [7 1 - - - - 0] [8 1 - - - - 0] [9 1 - - - - 0] [10 1 - - - - 0] [11 1 - - - - 0]"_s;
    // "home" is 0 and "firefoxProfile" 2; "Home" or an empty value fall back to base 1.
    QTest::newRow("location bases")
        << wrap("<virus name=\"A\"><item undeSaCaut=\"home\"/><item undeSaCaut=\"Home\"/>"
                "<item undeSaCaut=\"firefoxProfile\"/><item undeSaCaut=\"\"/></virus>")
        << u"0 \"A\": [11 0 - - - - 0] [11 1 - - - - 0] [11 2 - - - - 0] [11 1 - - - - 0]"_s;
    // Leading spaces are skipped and leading digits read: "12abc" is 12 and "  7" is 7, "abc12"
    // and "-4" give 0, and a value past the 64-bit range is held at 9223372036854775807.
    QTest::newRow("recursion depths")
        << wrap("<virus name=\"A\"><item recursionDepth=\"12abc\"/><item recursionDepth=\"abc12\"/>"
                "<item recursionDepth=\"  7\"/><item recursionDepth=\"-4\"/>"
                "<item recursionDepth=\"99999999999999999999999\"/></virus>")
        << u"0 \"A\": [11 1 - - - - 12] [11 1 - - - - 0] [11 1 - - - - 7] [11 1 - - - - 0] "
           "[11 1 - - - - 9223372036854775807]"_s;
    // Duplicate names give two threats, a threat without a name gets none, and <Virus> or a
    // prefixed virus are not threats, so B and C never appear.
    QTest::newRow("same name twice, no name, names compared as written")
        << wrap("<virus name=\"A\"/><virus name=\"A\"/><virus><item>p</item></virus><Virus name=\"B\"/>"
                "<x:virus xmlns:x=\"urn:x\" name=\"C\"/>")
        << u"0 \"A\":\n0 \"A\":\n0 -: [11 1 \"p\" - - - 0]"_s;
    QTest::newRow("predefined entities in attributes are decoded")
        << wrap("<virus name=\"Tom &amp; Jerry &lt;3\"><item ceSaCaut=\"a&amp;b&#x41;\"/></virus>")
        << u"0 \"Tom & Jerry <3\": [11 1 - \"a&bA\" - - 0]"_s;
}

void TestRuleDocumentParser::parsesDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);

    Recorder recorder;
    RuleDocumentParser loader;
    loader.delegate = &recorder;
    loader.loadData(document);

    // One delivery and an empty error string are required for every accepted row.
    QCOMPARE(recorder.calls, 1);
    QCOMPARE(describe(recorder.received), expected);
    QVERIFY(loader.errorString().isEmpty());
}

void TestRuleDocumentParser::readsEveryEncoding_data()
{
    QTest::addColumn<QByteArray>("document");
    // The same document is encoded four ways with its encoding named in the declaration; the
    // UTF-16BE row declares UTF-16 and carries no byte-order mark.
    const QString text = u"<?xml version=\"1.0\" encoding=\"%1\"?><db><virus name=\"A\">"
                         "<item>one&amp;two</item><item>Library/\u00c4dware x&#59;y</item></virus></db>"_s;
    const auto encoded = [&](const char* name, QStringConverter::Encoding encoding, bool bom) {
        QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder.encode(text.arg(QString::fromLatin1(name))));
    };
    QTest::newRow("UTF-8") << encoded("UTF-8", QStringConverter::Utf8, false);
    QTest::newRow("UTF-16LE with a mark") << encoded("UTF-16", QStringConverter::Utf16LE, true);
    QTest::newRow("UTF-16BE without a mark") << encoded("UTF-16", QStringConverter::Utf16BE, false);
    QTest::newRow("ISO-8859-1") << encoded("ISO-8859-1", QStringConverter::Latin1, false);
}

void TestRuleDocumentParser::readsEveryEncoding()
{
    // References split the text the same way whatever the document's encoding.
    QFETCH(QByteArray, document);
    Recorder recorder;
    RuleDocumentParser loader;
    loader.delegate = &recorder;
    loader.loadData(document);
    QVERIFY2(loader.errorString().isEmpty(), qPrintable(loader.errorString()));
    // "x&#59;y" keeps only "y" here, just as in UTF-8.
    QCOMPARE(describe(recorder.received), u"0 \"A\": [11 1 \"two\" - - - 0] [11 1 \"y\" - - - 0]"_s);
}

void TestRuleDocumentParser::refusesHostileOrBrokenDocuments_data()
{
    QTest::addColumn<QByteArray>("document");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not XML") << QByteArray("this is not a rule document");
    // The first threat is complete, yet an error later in the document means nothing at all is
    // delivered.
    QTest::newRow("parse error in the last element")
        << QByteArray("<db><virus name=\"A\"><item>p</item></virus><virus name=\"B\"><item>q</item></db>");
    QTest::newRow("truncated") << QByteArray("<db><virus name=\"A\"><item>p</it");
    QTest::newRow("undeclared entity") << wrap("<virus name=\"A\"><item>&nope;</item></virus>");
    // Entities nest four levels deep, each being ten references to the level below; the document
    // is refused.
    QTest::newRow("entity expansion bomb") << QByteArray(
        "<!DOCTYPE db [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<db><virus name=\"A\"><item>&d;</item></virus></db>");
    // Documents that name an outside file or an outside DTD are refused as well.
    QTest::newRow("external entity") << QByteArray(
        "<!DOCTYPE db [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><db><virus name=\"&x;\"/></db>");
    QTest::newRow("external DTD") << QByteArray("<!DOCTYPE db SYSTEM \"http://127.0.0.1:9/x.dtd\"><db/>");
}

void TestRuleDocumentParser::refusesHostileOrBrokenDocuments()
{
    QFETCH(QByteArray, document);

    Recorder recorder;
    RuleDocumentParser loader;
    loader.delegate = &recorder;
    loader.loadData(document);

    QCOMPARE(recorder.calls, 0);
    QVERIFY(!loader.errorString().isEmpty());
}

void TestRuleDocumentParser::absentBytesDoNothing()
{
    Recorder recorder;
    RuleDocumentParser loader;
    loader.delegate = &recorder;
    // Having no bytes at all is neither a delivery nor an error.
    loader.loadData(std::nullopt);
    QCOMPARE(recorder.calls, 0);
    QVERIFY(loader.errorString().isEmpty());
}

void TestRuleDocumentParser::survivesDeepNesting()
{
    // 200000 nested elements make a well-formed document, yet it is refused with an error and
    // nothing is delivered.
    const int depth = 200000;
    QByteArray document = "<db><virus name=\"A\">";
    document += QByteArray("<n>").repeated(depth) + "<item>deep</item>" + QByteArray("</n>").repeated(depth);
    document += "</virus></db>";

    Recorder recorder;
    RuleDocumentParser loader;
    loader.delegate = &recorder;
    loader.loadData(document);
    QCOMPARE(recorder.calls, 0);
    QVERIFY(!loader.errorString().isEmpty());
}

void TestRuleDocumentParser::largeDocumentsAreRead()
{
    // Databases grow past libxml2's default limits (10 MB of lookahead, 10 MB in one text).
    const QByteArray padding = QByteArray("<!-- ").append(QByteArray(1024 * 1024, 'x')).append(" -->").repeated(11);
    const QByteArray signature(11 * 1024 * 1024, 's');
    Recorder recorder;
    RuleDocumentParser loader;
    loader.delegate = &recorder;
    loader.loadData("<db>" + padding + "<virus name=\"A\"><item ceSaCaut=\"" + signature + "\">p</item></virus></db>");
    QVERIFY2(loader.errorString().isEmpty(), qPrintable(loader.errorString()));
    QCOMPARE(recorder.calls, 1);
    QCOMPARE(recorder.received.first().items.first().signature->size(), signature.size());
}
