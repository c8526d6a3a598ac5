/*
 * Checks that a SignatureSet search of an open file reports the same signature indexes as a plain
 * containment check of each signature. Each check runs with both matchers over fixed cases,
 * content that crosses the 1 MiB block boundary, and seeded random contents. MacTree writes each
 * content to a file, and searched() opens that file and runs the search on it.
 */
#include "TestSignatureSet.h"

#include "base/FileDescriptor.h"
#include "scan/SignatureSet.h"
#include "support/MacTree.h"

#include <QRandomGenerator>
#include <QtTest>

#include <fcntl.h>

#include <tuple>

using namespace Qt::StringLiterals;

namespace {

std::vector<std::uint32_t> searched(const SignatureSet& set, const QString& path)
{
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    // Only the matched indexes are returned; the outcome is checked apart, in
    // findsSignaturesAcrossBlocks.
    return set.search(file.get()).signatures;
}

// Reference answer: indexes in ascending order, each at most once. For {"abc", "abcdef", "zzz"} in
// "xxabcdexx" it gives {0}.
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

// Every test loops over both matchers, and nameOf labels each row by its matcher.
constexpr SignatureSet::Matcher matchers[] = {SignatureSet::Matcher::Fastest, SignatureSet::Matcher::Portable};

const char* nameOf(SignatureSet::Matcher matcher)
{
    return matcher == SignatureSet::Matcher::Fastest ? "hyperscan" : "portable";
}

} // namespace

void TestSignatureSet::findsWhatAPlainSearchFinds_data()
{
    QTest::addColumn<bool>("portable");
    QTest::addColumn<QList<QByteArray>>("signatures");
    QTest::addColumn<QByteArray>("content");
    // The binary signatures take explicit lengths because they hold NUL bytes. Only "\xff\x00\x01"
    // occurs in 01 ff 00 01 02, so the expected answer is {1}. The "\xc3\x84" "dware" literal is
    // split so that d is not read as part of the hex escape.
    const QList<std::tuple<const char*, QList<QByteArray>, QByteArray>> cases{
        {"one", {"EICAR"}, "..EICAR.."},
        {"one absent", {"EICAR"}, "..eicar.."},
        {"prefix of another", {"abc", "abcdef", "zzz"}, "xxabcdexx"},
        {"suffix of another", {"bcd", "abcd", "cd"}, "abcd"},
        {"overlapping occurrences", {"aab", "aaab", "b"}, "aaaab"},
        {"binary", {QByteArray("\x00\xff", 2), QByteArray("\xff\x00\x01", 3)}, QByteArray("\x01\xff\x00\x01\x02", 5)},
        {"non-ASCII text", {"\xc3\x84" "dware", "adware"}, "\xc3\x84" "dware"},
        {"empty file", {"a", "b"}, QByteArray()},
    };
    for (const SignatureSet::Matcher matcher : matchers) {
        for (const auto& [name, signatures, content] : cases) {
            // The matcher goes into the row as a bool, and the test turns it back into the
            // matcher.
            QTest::addRow("%s: %s", nameOf(matcher), name) << (matcher == SignatureSet::Matcher::Portable) << signatures << content;
        }
    }
}

void TestSignatureSet::findsWhatAPlainSearchFinds()
{
    QFETCH(bool, portable);
    const SignatureSet::Matcher matcher = portable ? SignatureSet::Matcher::Portable : SignatureSet::Matcher::Fastest;
    QFETCH(QList<QByteArray>, signatures);
    QFETCH(QByteArray, content);
    MacTree tree;
    QCOMPARE(searched(SignatureSet(signatures, matcher), tree.file(u"f"_s, content)), plainly(signatures, content));
}

void TestSignatureSet::findsSignaturesAcrossBlocks()
{
    MacTree tree;
    // Both straddle the 1 MiB block boundary; one sits at the very end of a larger file.
    QByteArray content(3 * 1024 * 1024, 'a');
    // Replacing 8 bytes keeps the size at 3 MiB. FIRSTSIG takes bytes 1048573 to 1048580, so "FIR"
    // falls before the boundary and "STSIG" after it.
    content.replace(1024 * 1024 - 3, 8, "FIRSTSIG");
    content.append("LASTSIG");
    const QString file = tree.file(u"big"_s, content);
    for (const SignatureSet::Matcher matcher : matchers) {
        for (const QList<QByteArray>& signatures :
             {QList<QByteArray>{"FIRSTSIG"}, QList<QByteArray>{"FIRSTSIG", "LASTSIG", "NOWHERE"}}) {
            QCOMPARE(searched(SignatureSet(signatures, matcher), file), plainly(signatures, content));
        }
    }
    // A folder or a pipe is no regular file: nothing read.
    const FileDescriptor folder(::open(QFile::encodeName(tree.root()).constData(), O_RDONLY | O_DIRECTORY));
    // This search uses the one-argument constructor, so whatever matcher it defaults to.
    QCOMPARE(SignatureSet({"a", "b"}).search(folder.get()).outcome, SignatureSet::Outcome::NotRegular);
}

void TestSignatureSet::randomContentsAgreeWithAPlainSearch()
{
    // The fixed seed makes every run draw the same 300 rounds.
    QRandomGenerator random(1212);
    MacTree tree;
    for (int round = 0; round < 300; ++round) {
        // A small alphabet, so signatures overlap and occur.
        const auto text = [&](int length) {
            QByteArray bytes(length, Qt::Uninitialized);
            for (char& c : bytes) {
                // bounded(3) yields 0 to 2, so every byte is 'a', 'b' or 'c'.
                c = static_cast<char>('a' + random.bounded(3));
            }
            return bytes;
        };
        QList<QByteArray> signatures;
        // One to six signatures are drawn, each one to six bytes long. Repeated ones are skipped,
        // so no index shares its text with another.
        const int count = 1 + random.bounded(6);
        for (int i = 0; i < count; ++i) {
            const QByteArray signature = text(1 + random.bounded(6));
            if (!signatures.contains(signature)) {
                signatures.append(signature);
            }
        }
        // Content lengths run from 0 to 199, so empty files also occur.
        const QByteArray content = text(random.bounded(200));
        const QString file = tree.file(u"f"_s, content);
        for (const SignatureSet::Matcher matcher : matchers) {
            QCOMPARE(searched(SignatureSet(signatures, matcher), file), plainly(signatures, content));
        }
    }
}
