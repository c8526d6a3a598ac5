/*
 * Checks SignatureSet, a search for many signatures at once over an open file descriptor, against
 * a plain reference that tests each signature with QByteArray::contains. Both report the indices
 * of the signatures found in ascending order, so whole vectors are compared. Fixed rows cover
 * overlaps, prefixes, suffixes and binary bytes. A large file covers the 1 MiB block boundary, and
 * seeded random rounds cover the rest.
 */
#include "TestSignatureSet.h"

#include "base/FileDescriptor.h"
#include "base/SignatureSet.h"
#include "support/MacTree.h"

#include <QRandomGenerator>
#include <QtTest>

#include <fcntl.h>

using namespace Qt::StringLiterals;

namespace {

// Opens the file read-only with close-on-exec. The FileDescriptor owns the descriptor and closes
// it when searched returns, and only the list of signature indices is kept from the result.
std::vector<std::uint32_t> searched(const SignatureSet& set, const QString& path)
{
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    return set.search(file.get()).signatures;
}

// The reference result: each index whose signature occurs anywhere in content, in index order. For
// example, {"abc","abcdef","zzz"} over "xxabcdexx" gives {0}.
std::vector<std::uint32_t> plainly(const QList<QByteArray>& signatures, const QByteArray& content)
{
    std::vector<std::uint32_t> found;
    for (qsizetype i = 0; i < signatures.size(); ++i) {
        if (content.contains(signatures.at(i))) {
            found.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return found;
}

} // namespace

void TestSignatureSet::findsWhatAPlainSearchFinds_data()
{
    QTest::addColumn<QList<QByteArray>>("signatures");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("one") << QList<QByteArray>{"EICAR"} << QByteArray("..EICAR..");
    QTest::newRow("one absent") << QList<QByteArray>{"EICAR"} << QByteArray("..eicar..");
    QTest::newRow("prefix of another") << QList<QByteArray>{"abc", "abcdef", "zzz"} << QByteArray("xxabcdexx");
    // "abcd" holds all three, so this row and the overlapping one below both expect {0, 1, 2}.
    QTest::newRow("suffix of another") << QList<QByteArray>{"bcd", "abcd", "cd"} << QByteArray("abcd");
    QTest::newRow("overlapping occurrences") << QList<QByteArray>{"aab", "aaab", "b"} << QByteArray("aaaab");
    QTest::newRow("binary") << QList<QByteArray>{QByteArray("\x00\xff", 2), QByteArray("\xff\x00\x01", 3)}
                            << QByteArray("\x01\xff\x00\x01\x02", 5);
    QTest::newRow("non-ASCII text") << QList<QByteArray>{"\xc3\x84" "dware", "adware"} << QByteArray("\xc3\x84" "dware");
    QTest::newRow("empty file") << QList<QByteArray>{"a", "b"} << QByteArray();
}

void TestSignatureSet::findsWhatAPlainSearchFinds()
{
    QFETCH(QList<QByteArray>, signatures);
    QFETCH(QByteArray, content);
    MacTree tree;
    QCOMPARE(searched(SignatureSet(signatures), tree.file(u"f"_s, content)), plainly(signatures, content));
}

void TestSignatureSet::findsSignaturesAcrossBlocks()
{
    MacTree tree;
    // Both straddle the 1 MiB block boundary; one sits at the very end of a larger file.
    QByteArray content(3 * 1024 * 1024, 'a');
    // FIRSTSIG spans offsets 1048573 to 1048580: three bytes before the 1 MiB mark and five after
    // it. LASTSIG fills the last 7 bytes, after offset 3145728.
    content.replace(1024 * 1024 - 3, 8, "FIRSTSIG");
    content.append("LASTSIG");
    const QString file = tree.file(u"big"_s, content);
    for (const QList<QByteArray>& signatures :
         {QList<QByteArray>{"FIRSTSIG"}, QList<QByteArray>{"FIRSTSIG", "LASTSIG", "NOWHERE"}}) {
        QCOMPARE(searched(SignatureSet(signatures), file), plainly(signatures, content));
    }
    // A folder or a pipe is no regular file: nothing read.
    const FileDescriptor folder(::open(QFile::encodeName(tree.root()).constData(), O_RDONLY | O_DIRECTORY));
    // O_DIRECTORY opens the tree's root folder, and the search reports NotRegular as its outcome.
    QCOMPARE(SignatureSet({"a", "b"}).search(folder.get()).outcome, SignatureSet::Outcome::NotRegular);
}

void TestSignatureSet::randomContentsAgreeWithAPlainSearch()
{
    // A fixed seed makes the 300 rounds the same on every run, so a failure can be repeated.
    QRandomGenerator random(1212);
    MacTree tree;
    for (int round = 0; round < 300; ++round) {
        // A small alphabet, so signatures overlap and occur.
        const auto text = [&](int length) {
            QByteArray bytes(length, Qt::Uninitialized);
            for (char& c : bytes) {
                c = static_cast<char>('a' + random.bounded(3));
            }
            return bytes;
        };
        QList<QByteArray> signatures;
        // One to six signatures of one to six letters each. A repeat is dropped, so the indices in
        // the set and in the reference stay aligned.
        const int count = 1 + random.bounded(6);
        for (int i = 0; i < count; ++i) {
            const QByteArray signature = text(1 + random.bounded(6));
            if (!signatures.contains(signature)) {
                signatures.append(signature);
            }
        }
        // Content of 0 to 199 letters, the empty file included.
        const QByteArray content = text(random.bounded(200));
        const SignatureSet set(signatures);
        QCOMPARE(searched(set, tree.file(u"f"_s, content)), plainly(signatures, content));
    }
}
