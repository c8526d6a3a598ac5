/*
 * Tests that property lists are bounded before they are parsed, and that hostile lists in bundles
 * are reported rather than fatal. isWithinBounds measures a list's depth, object count, expanded
 * value count and expanded size in one pass, and refuses it with a reason. Only lists it accepts
 * are then parsed and written back as XML. The same hostile lists are placed in bundles, where the
 * application index must name each one as unreadable and the signature reader must return no
 * names.
 */
#include "TestPropertyList.h"

#include "platform/ScannedTree.h"
#include "platform/ApplicationIndex.h"
#include "platform/CodeSignature.h"
#include "platform/PropertyList.h"
#include "support/HostilePlist.h"
#include "support/MacTree.h"
#include "support/SignedBundle.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// An XML list whose top element holds `levels` nested arrays (the list element is one more).
QByteArray xmlLevels(int levels)
{
    // The header carries a public DOCTYPE, which is allowed, and a comment holding "<array>",
    // which must not be counted as nesting.
    QByteArray text("<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<!-- a comment <array> -->\n<plist "
                    "version=\"1.0\">");
    // Opens every level, places a single true value, then closes every level.
    for (int i = 0; i < levels; ++i) {
        text.append("<array>");
    }
    text.append("<true/>");
    for (int i = 0; i < levels; ++i) {
        text.append("</array>");
    }
    return text + "</plist>";
}

} // namespace

void TestPropertyList::boundsBeforeParsing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");
    const QString tooDeep = u"nests deeper than 256 levels"_s;
    QTest::newRow("XML as deep as allowed") << xmlLevels(254) << QString();
    QTest::newRow("XML one level deeper") << xmlLevels(256) << tooDeep;
    // 200,000 levels is far past the limit, so this checks that depth is found without recursing
    // that deep.
    QTest::newRow("XML 200,000 levels") << HostilePlist::nestedXml(200000) << tooDeep;
    QTest::newRow("binary as deep as allowed") << HostilePlist::nestedBinary(256) << QString();
    QTest::newRow("binary one level deeper") << HostilePlist::nestedBinary(257) << tooDeep;
    QTest::newRow("binary 30,000 levels") << HostilePlist::nestedBinary(30000) << tooDeep;
    // 60,000 levels are refused for their object count rather than their depth.
    QTest::newRow("binary with more objects than values allowed") << HostilePlist::nestedBinary(60000)
                                                                  << u"more than 50000 objects"_s;
    QTest::newRow("binary, shared 64 times over")
        << HostilePlist::sharedBinary(64) << u"more than 50000 values"_s;
    QTest::newRow("binary, shared 10 times over") << HostilePlist::sharedBinary(10) << QString();
    // 1 MB shared 100 times expands to 100 MB, over the 64 MB limit; the row below, at 10 MB,
    // passes.
    QTest::newRow("binary, a 1 MB string shared 100 times") << HostilePlist::sharedString(1 << 20, 100)
                                                            << u"more than 64 MB of values"_s;
    QTest::newRow("binary, a 1 MB string shared 10 times") << HostilePlist::sharedString(1 << 20, 10) << QString();
    QTest::newRow("binary holding itself") << HostilePlist::cyclicBinary() << u"holds itself"_s;
    // The array names object 7 in a list that holds one object.
    QTest::newRow("binary referring past its objects")
        << HostilePlist::binaryOf({HostilePlist::arrayObject({7})})
        << u"refers to an object it does not hold"_s;
    QTest::newRow("binary with a broken trailer")
        << QByteArray("bplist00").append(32, '\xff') << u"broken trailer"_s;
    QTest::newRow("XML with a document type of its own")
        << QByteArray("<!DOCTYPE plist [ <!ENTITY a \"<array>\"> ]><plist><array/></plist>")
        << u"declares a document type of its own"_s;
    QTest::newRow("XML closing what it did not open")
        << QByteArray("<plist><array></dict></plist>") << u"closes a tag it did not open"_s;
    QTest::newRow("XML with a quoted end in an empty tag")
        << QByteArray("<plist><array a=\"/>\"></array></plist>") << u"broken tag"_s;
    QTest::newRow("XML cut inside a comment") << QByteArray("<plist><!-- <array>") << u"cut short"_s;
    QTest::newRow("neither XML nor binary") << QByteArray("[[[[[[[[]]]]]]]]") << u"neither XML nor binary"_s;
}

void TestPropertyList::boundsBeforeParsing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    QElapsedTimer clock;
    clock.start();
    QString problem;
    const bool accepted = PropertyList::isWithinBounds(bytes, &problem);
    QCOMPARE(accepted, refusal.isEmpty());
    // When refusal is empty this always passes, since every string contains the empty string.
    QVERIFY2(problem.contains(refusal), qPrintable(problem));
    // What passes is parsed, freed and converted without a thought for the stack.
    if (accepted) {
        const std::optional<PropertyList> list = PropertyList::parse(bytes);
        QVERIFY(list);
        // Writes out with a 1 GiB cap, far above anything these rows expand to.
        QVERIFY(!list->toXml(qint64(1) << 30).value_or(QByteArray()).isEmpty());
    }
    // Measured in one pass, however large or shared.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestPropertyList::binaryListsTurnIntoXml()
{
    SignedBundle::Options options;
    options.binaryPlist = true;
    const QByteArray binary = SignedBundle::infoPlist(options);
    QVERIFY(PropertyList::isBinary(binary));
    // Parses the binary Info.plist and expects its bundle identifier in the XML text.
    const QByteArray xml = PropertyList::parse(binary)->toXml().value_or(QByteArray());
    QVERIFY2(xml.contains("<string>com.example.maker</string>"), xml.constData());
    // And back: the XML is read the same.
    QVERIFY(PropertyList::parse(xml));
    // A list within the bounds whose text would still be too large is not written out.
    const std::optional<PropertyList> shared = PropertyList::parse(HostilePlist::sharedBinary(14));
    QVERIFY(shared);
    // 256 KB (262144 bytes) is too small a cap for this list, so toXml returns nullopt rather than
    // a cut-off text.
    QCOMPARE(shared->toXml(qint64(256) << 10), std::nullopt);
    const std::optional<QByteArray> whole = shared->toXml();
    // With no cap given, the same list is written in full and exceeds that size.
    QVERIFY(whole && whole->size() > (qsizetype(256) << 10));
}

void TestPropertyList::hostileBundlesAreNamedNotFatal()
{
    MacTree tree;
    SignedBundle::write(tree.path(u"Applications/Maker.app"_s));
    tree.file(u"Applications/DeepXml.app/Contents/Info.plist"_s, HostilePlist::nestedXml(200000));
    tree.file(u"Applications/DeepBinary.app/Contents/Info.plist"_s, HostilePlist::nestedBinary(30000));
    tree.file(u"Applications/Shared.app/Contents/Info.plist"_s, HostilePlist::sharedBinary(64));
    tree.file(u"Applications/Broken.app/Contents/Info.plist"_s, "<plist><dict>");
    // A bundle with no Info.plist at all is neither indexed nor reported as unreadable.
    tree.dir(u"Applications/NoList.app/Contents"_s);

    const ScannedTree scanned(tree.root());
    const ApplicationIndex index(SystemLocations(tree.root(), u"/Users/ana"_s), scanned);
    // Only the signed Maker bundle is indexed.
    QCOMPARE(index.applications().size(), 1);
    QStringList unreadable;
    for (const ApplicationIndex::Unreadable& bundle : index.unreadable()) {
        QVERIFY(!bundle.reason.isEmpty());
        // Strips the temporary root so the paths can be compared whatever the tree's location.
        unreadable.append(bundle.path.mid(tree.root().size()));
    }
    unreadable.sort();
    // A bundle without a list is no application; every list that could not be read is named.
    QCOMPARE(unreadable, (QStringList{u"/Applications/Broken.app"_s, u"/Applications/DeepBinary.app"_s,
                                      u"/Applications/DeepXml.app"_s, u"/Applications/Shared.app"_s}));
    // The signature reader reads the same lists.
    for (const QString& bundle : {u"DeepXml"_s, u"DeepBinary"_s, u"Shared"_s}) {
        // Each hostile list is refused here too, so none of these bundles yields certificate
        // names.
        QCOMPARE(CodeSignature::certificateNames(scanned, tree.path(u"Applications/%1.app"_s.arg(bundle))),
                 QStringList());
    }
}
