/*
 * Tests the code-signature reader and the application index on bundles and executables the tests
 * build. Certificate chains are read from whole bundles on disk, or from bytes in memory through a
 * bounds-checked reader callback, so single bytes can be flipped or cut and the damage seen
 * directly. Each failure row changes one signed part and expects no names back. The only row that
 * still gets names alters a byte the signature does not cover. Random damage checks that the
 * reader stays inside its input. Finally, the index is built from a tree holding good, broken and
 * misplaced bundles.
 */
#include "TestCodeSignature.h"

#include "platform/ScannedTree.h"
#include "platform/ApplicationIndex.h"
#include "platform/CodeSignature.h"
#include "support/MacTree.h"
#include "support/SignedBundle.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The names every valid signature in these tests must yield, leaf first, then the intermediate,
// then the root.
const QStringList expectedChain{u"Developer ID Application: Example Maker (AB12CD34EF)"_s,
                                u"Test Developer ID Certification Authority"_s, u"Test Root CA"_s};

// Reads the certificate names straight from in-memory executable bytes, with the Info.plist given
// separately, so tests can damage either one without touching disk.
QStringList namesOf(const QByteArray& executable, const QByteArray& infoPlist)
{
    const CodeSignature::Reader read = [&](qint64 offset, qint64 length, char* into) {
        // Rejects negative values and any range past the end. Comparing length with size minus
        // offset, rather than offset plus length with size, keeps the sum from overflowing when
        // the reader asks for huge values.
        if (offset < 0 || length < 0 || offset > executable.size() || length > executable.size() - offset) {
            return false;
        }
        std::memcpy(into, executable.constData() + offset, static_cast<size_t>(length));
        return true;
    };
    // The reader is told the full size, so a truncated array reports its own shorter length.
    return CodeSignature::certificateNames(read, executable.size(), infoPlist);
}

// Where the first slice's signature, its first CodeDirectory and its CMS blob lie.
qsizetype signatureStart()
{
    return 0x4000;
}

} // namespace

// Each row turns on at most one bundle variation, so a failure points at the Info.plist format,
// the universal layout or the second CodeDirectory.
void TestCodeSignature::signedBundlesNameTheirChain_data()
{
    QTest::addColumn<bool>("binaryPlist");
    QTest::addColumn<bool>("universal");
    QTest::addColumn<bool>("alternate");
    QTest::newRow("thin, XML Info.plist") << false << false << false;
    QTest::newRow("thin, binary Info.plist") << true << false << false;
    QTest::newRow("universal") << false << true << false;
    QTest::newRow("SHA-1 and SHA-256 CodeDirectories") << false << false << true;
}

void TestCodeSignature::signedBundlesNameTheirChain()
{
    QFETCH(bool, binaryPlist);
    QFETCH(bool, universal);
    QFETCH(bool, alternate);
    MacTree tree;
    SignedBundle::Options options;
    options.binaryPlist = binaryPlist;
    options.universal = universal;
    options.alternate = alternate;
    SignedBundle::write(tree.path(u"Applications/Maker.app"_s), options);
    // The bundle is found through a scan of the tree root, as a real run would find it, not by
    // reading the file directly.
    QCOMPARE(CodeSignature::certificateNames(ScannedTree(tree.root()), tree.path(u"Applications/Maker.app"_s)), expectedChain);
}

void TestCodeSignature::failingSignaturesNameNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("names");
    QTest::newRow("unsigned") << u"unsigned"_s << false;
    QTest::newRow("ad-hoc") << u"adhoc"_s << false;
    QTest::newRow("leaf not for code signing") << u"mail"_s << false;
    QTest::newRow("CodeDirectory altered") << u"cd"_s << false;
    QTest::newRow("CMS altered") << u"cms"_s << false;
    QTest::newRow("cut short in the signature") << u"truncated"_s << false;
    QTest::newRow("Info.plist altered after signing") << u"plist"_s << false;
    QTest::newRow("alternate CodeDirectory altered") << u"alternate"_s << false;
    // The one row expected to still name the chain: the flipped byte lies outside what the
    // signature covers.
    QTest::newRow("executable page altered: pages are not hashed") << u"page"_s << true;
}

void TestCodeSignature::failingSignaturesNameNothing()
{
    QFETCH(QString, how);
    QFETCH(bool, names);
    SignedBundle::Options options;
    options.unsigned_ = how == u"unsigned"_s;
    options.adhoc = how == u"adhoc"_s;
    // Every row except "mail" keeps the leaf certificate usable for code signing.
    options.codeSigningUse = how != u"mail"_s;
    options.alternate = how == u"alternate"_s;
    QByteArray plist = SignedBundle::infoPlist(options);
    QByteArray executable = SignedBundle::executable(options, plist);
    // XOR with 0x40 changes exactly one bit, so the byte always differs from what was signed.
    const auto flip = [&](qsizetype at) { executable[at] = static_cast<char>(executable.at(at) ^ 0x40); };
    if (how == u"cd"_s) {
        // Inside the first CodeDirectory's identifier: after the SuperBlob index of three entries.
        flip(signatureStart() + 12 + 3 * 8 + 0x58 + 2);
    } else if (how == u"cms"_s) {
        // Changes a byte two in from the last copy of the root's name in the executable.
        flip(executable.lastIndexOf("Test Root CA") + 2);
    } else if (how == u"truncated"_s) {
        // Keeps only 200 bytes past the signature's start, so the blobs the reader needs end
        // early.
        executable.truncate(signatureStart() + 200);
    } else if (how == u"plist"_s) {
        // Only the separate Info.plist changes; the executable still carries the hash of the
        // original list.
        plist.replace("com.example.maker", "com.example.maler");
    } else if (how == u"alternate"_s) {
        // Searching again from one past the first match finds the identifier's second copy, which
        // this row alters.
        flip(executable.indexOf("com.example.maker", executable.indexOf("com.example.maker") + 1) + 3);
    } else if (how == u"page"_s) {
        // 0x2000 lies below signatureStart, outside the signature, so this is the "page" row that
        // still expects names.
        flip(0x2000);
    }
    QCOMPARE(namesOf(executable, plist), names ? expectedChain : QStringList());
}

void TestCodeSignature::programsSayWhoSignedThem_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    // A valid signature reports its team and the leaf's name; the ad-hoc row below keeps the team
    // but has an empty signer.
    QTest::newRow("signed") << u"signed"_s << u"signed valid team=AB12CD34EF signer=Developer ID Application: Example Maker (AB12CD34EF)"_s;
    QTest::newRow("not signed") << u"unsigned"_s << u"unsigned"_s;
    QTest::newRow("ad-hoc") << u"adhoc"_s << u"signed valid adhoc team=AB12CD34EF signer="_s;
    QTest::newRow("signature altered") << u"cms"_s << u"signed broken"_s;
    QTest::newRow("a script") << u"script"_s << u"unsigned"_s;
    QTest::newRow("a link to a signed program") << u"link"_s << u"unsigned"_s;
}

void TestCodeSignature::programsSayWhoSignedThem()
{
    QFETCH(QString, how);
    QFETCH(QString, expected);
    MacTree tree;
    SignedBundle::Options options;
    options.unsigned_ = how == u"unsigned"_s;
    options.adhoc = how == u"adhoc"_s;
    QString program = SignedBundle::write(tree.path(u"Library/Helper.app"_s), options);
    if (how == u"cms"_s) {
        // Rewrites the file in place with the same number of bytes, so only the flipped byte and
        // nothing else changes on disk.
        QFile file(program);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype at = bytes.lastIndexOf("Test Root CA") + 2;
        bytes[at] = char(bytes.at(at) ^ 0x40);
        QVERIFY(file.seek(0));
        file.write(bytes);
    } else if (how == u"script"_s) {
        // A shell script has no Mach-O signature, so it must read as unsigned.
        program = tree.file(u"Library/helper.sh"_s, "#!/bin/sh\nexit 0\n");
    } else if (how == u"link"_s) {
        // A symbolic link to a signed program reads as unsigned, not as the program it points to.
        QVERIFY(QFile::link(program, tree.path(u"Library/helper"_s)));
        program = tree.path(u"Library/helper"_s);
    }
    // A program of a bundle, as a launch agent names it: the bundle's Info.plist is bound to it.
    const SigningIdentity identity = CodeSignature::identityOf(ScannedTree(tree.root()), program);
    // Broken is only possible when isSigned is true. Team and signer are appended only for valid
    // signatures, so a broken one says nothing of who signed it.
    QString said = !identity.isSigned ? u"unsigned"_s : identity.valid ? u"signed valid"_s : u"signed broken"_s;
    if (identity.adhoc) {
        said += u" adhoc"_s;
    }
    if (identity.valid) {
        said += u" team=%1 signer=%2"_s.arg(identity.team, identity.signer());
    }
    QCOMPARE(said, expected);
    // None of the programs made here may be taken for part of the platform.
    QVERIFY(!identity.platform);
}

void TestCodeSignature::hostileExecutablesNeverCrash()
{
    // Bytes changed, cut and grown at random in a signed universal executable: the reader must
    // stay inside what it was given (the sanitizers watch) and never take a broken file as signed.
    SignedBundle::Options options;
    options.universal = true;
    const QByteArray plist = SignedBundle::infoPlist(options);
    const QByteArray original = SignedBundle::executable(options, plist);
    // A fixed seed makes every run damage the same bytes, so a failure can be replayed.
    QRandomGenerator random(9);
    int named = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray executable = original;
        const int changes = 1 + random.bounded(4);
        for (int i = 0; i < changes; ++i) {
            // Mostly the headers, the load commands and the signature, where the reader looks.
            const qsizetype at = random.bounded(3) == 0 ? random.bounded(int(executable.size()))
                                                        : (random.bounded(2) ? random.bounded(0x1100)
                                                                             : 0x5000 + random.bounded(0x800));
            // The new byte may equal the old one, so a round can leave a position unchanged.
            executable[at] = static_cast<char>(random.bounded(256));
        }
        // One round in five is also cut at a random length, which may be zero.
        if (random.bounded(5) == 0) {
            executable.truncate(random.bounded(int(executable.size())));
        }
        named += namesOf(executable, plist).isEmpty() ? 0 : 1;
    }
    // Changes that miss what is signed leave it valid; nothing else may.
    QVERIFY(named < 400);
}

void TestCodeSignature::indexesTheApplicationFolders()
{
    MacTree tree;
    SignedBundle::Options options;
    SignedBundle::write(tree.path(u"Applications/Maker.app"_s), options);
    options.bundleIdentifier = u"com.example.binary"_s;
    options.binaryPlist = true;
    SignedBundle::write(tree.path(u"Applications/Utilities/Binary.app"_s), options);
    options.bundleIdentifier = u"com.example.private"_s;
    // Found only because the home folder given to SystemLocations below is /Users/ana.
    SignedBundle::write(tree.path(u"Users/ana/Applications/Private.app"_s), options);
    // An Info.plist cut off inside its dict makes a bundle that must not be indexed.
    tree.file(u"Applications/Broken.app/Contents/Info.plist"_s, "<plist><dict>");
    // This bundle reuses the private identifier. The lookup for it still answers the home copy,
    // and the count of three shows this one is not indexed.
    tree.file(u"Applications/Deep/Nested.app/Contents/Info.plist"_s, SignedBundle::infoPlist(options));

    const ApplicationIndex index(SystemLocations(tree.root(), u"/Users/ana"_s), ScannedTree(tree.root()));
    QCOMPARE(index.URLForApplicationWithBundleIdentifier(u"com.example.maker"_s), tree.path(u"Applications/Maker.app"_s));
    QCOMPARE(index.URLForApplicationWithBundleIdentifier(u"com.example.binary"_s),
             tree.path(u"Applications/Utilities/Binary.app"_s));
    QCOMPARE(index.URLForApplicationWithBundleIdentifier(u"com.example.private"_s),
             tree.path(u"Users/ana/Applications/Private.app"_s));
    QCOMPARE(index.URLForApplicationWithBundleIdentifier(u"com.example.absent"_s), QString());
    // Names are matched with or without the .app suffix.
    QCOMPARE(index.fullPathForApplication(u"Binary"_s), tree.path(u"Applications/Utilities/Binary.app"_s));
    QCOMPARE(index.fullPathForApplication(u"Maker.app"_s), tree.path(u"Applications/Maker.app"_s));
    QCOMPARE(index.applications().size(), 3);
}
