/*
 * Checks the container format read by ContainerReader and written by ContainerSealer, first
 * against published RNCryptor vectors loaded from JSON files in the test data folder, then against
 * containers it seals itself. A sealed container is a 34-byte header (version, options, two 8-byte
 * salts and a 16-byte IV), padded ciphertext and a 32-byte HMAC. The failure rows damage or cut
 * one of these parts and expect a given error code and description. Other tests feed a reader in
 * 7-byte pieces through its callback, derive keys for versions 2 and 3, and compare byte arrays in
 * constant time.
 */
#include "TestRNCryptor.h"

#include "database/ContainerSealer.h"
#include "database/ContainerReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened stops the whole run with qFatal, since no rows could be made
// without it; text that is not a JSON array gives an empty array, so that file adds no rows.
QJsonArray vectors(const QString& name)
{
    QFile file(QStringLiteral(QUORVEX_TEST_DATA_DIR) + u"/rncryptor/"_s + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing test vectors");
    }
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Hex text to bytes; a missing key gives an empty array.
QByteArray hex(const QJsonObject& vector, const QString& key)
{
    return QByteArray::fromHex(vector.value(key).toString().toLatin1());
}

// 1000 bytes of i*7, each cut to one byte, so values wrap: i=37 gives 259, stored as 3.
QByteArray sample()
{
    QByteArray plaintext;
    for (int i = 0; i < 1000; ++i) {
        plaintext.append(static_cast<char>(i * 7));
    }
    return plaintext;
}

// Sealed once, at the first call, with the default version, then shared by every row and test so
// they all damage or read the same bytes. The default is version 3: the failure rows flip bit 0x02
// of the first byte to get 1.
QByteArray sealedSample()
{
    static const QByteArray container = *ContainerSealer::seal(sample(), u"thepassword"_s);
    return container;
}

// The argument is taken by value, so the shared container stays intact and only the copy has the
// byte at index XORed with mask.
QByteArray flipped(QByteArray data, qsizetype index, char mask)
{
    data[index] = static_cast<char>(data.at(index) ^ mask);
    return data;
}

} // namespace

void TestRNCryptor::passwordVectorsDecrypt_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("ciphertext");
    QTest::addColumn<QByteArray>("plaintext");
    for (const QString& file : {u"v3-password.json"_s, u"v2-password.json"_s}) {
        for (const QJsonValue& value : vectors(file)) {
            const QJsonObject vector = value.toObject();
            QTest::addRow("v%d %s", vector.value(u"version"_s).toInt(),
                          qPrintable(vector.value(u"title"_s).toString()))
                << vector.value(u"password"_s).toString() << hex(vector, u"ciphertext_hex"_s)
                << hex(vector, u"plaintext_hex"_s);
        }
    }
}

void TestRNCryptor::passwordVectorsDecrypt()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, ciphertext);
    QFETCH(QByteArray, plaintext);
    // decrypt reports through the error pointer; both the absence of an error and the result are
    // checked, since either alone could hide a failure.
    std::optional<RNCryptorError> error;
    const std::optional<QByteArray> result = ContainerReader::decrypt(ciphertext, password, &error);
    QVERIFY2(!error, error ? qPrintable(error->text()) : "");
    QVERIFY(result);
    QCOMPARE(*result, plaintext);
}

void TestRNCryptor::keyDerivationVectors_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<QByteArray>("key");
    for (const QString& file : {u"v3-kdf.json"_s, u"v2-kdf.json"_s}) {
        for (const QJsonValue& value : vectors(file)) {
            const QJsonObject vector = value.toObject();
            const int version = vector.value(u"version"_s).toInt();
            QTest::addRow("v%d %s", version, qPrintable(vector.value(u"title"_s).toString()))
                << version << vector.value(u"password"_s).toString() << hex(vector, u"salt_hex"_s)
                << hex(vector, u"key_hex"_s);
        }
    }
}

void TestRNCryptor::keyDerivationVectors()
{
    QFETCH(int, version);
    QFETCH(QString, password);
    QFETCH(QByteArray, salt);
    QFETCH(QByteArray, key);
    RNCryptorKeyDerivationSettings settings;
    // hasV2Password selects version 2's password handling; every other version keeps the default
    // settings.
    settings.hasV2Password = version == 2;
    QCOMPARE(RNCryptor::keyForPassword(password, salt, settings), key);
}

void TestRNCryptor::keyVectorsDecrypt_data()
{
    QTest::addColumn<QByteArray>("encryptionKey");
    QTest::addColumn<QByteArray>("HMACKey");
    QTest::addColumn<QByteArray>("ciphertext");
    QTest::addColumn<QByteArray>("plaintext");
    for (const QJsonValue& value : vectors(u"v3-key.json"_s)) {
        const QJsonObject vector = value.toObject();
        QTest::addRow("%s", qPrintable(vector.value(u"title"_s).toString()))
            << hex(vector, u"enc_key_hex"_s) << hex(vector, u"hmac_key_hex"_s)
            << hex(vector, u"ciphertext_hex"_s) << hex(vector, u"plaintext_hex"_s);
    }
}

void TestRNCryptor::keyVectorsDecrypt()
{
    QFETCH(QByteArray, encryptionKey);
    QFETCH(QByteArray, HMACKey);
    QFETCH(QByteArray, ciphertext);
    QFETCH(QByteArray, plaintext);
    // The reader is built from the two raw keys, so no password is derived, and it has no piece
    // callback; its result comes only from synchronousResultForCryptor.
    ContainerReader cryptor(encryptionKey, HMACKey, nullptr);
    std::optional<RNCryptorError> error;
    const std::optional<QByteArray> result =
        RNCryptor::synchronousResultForCryptor(cryptor, ciphertext, &error);
    QVERIFY2(!error, error ? qPrintable(error->text()) : "");
    QCOMPARE(result.value_or(QByteArray("<absent>")), plaintext);
}

void TestRNCryptor::versionTwoCutsNonAsciiPasswords()
{
    // Reference keys: PBKDF2-HMAC-SHA1 over the first (UTF-16 length) bytes of the UTF-8 password.
    const QByteArray salt = QByteArray::fromHex("0102030405060708");
    RNCryptorKeyDerivationSettings v2;
    v2.hasV2Password = true;
    // The first password is 4 UTF-16 units but 12 UTF-8 bytes, so version 2 keys only its first 4
    // bytes; "pässwörd" is 8 units and 10 bytes, so its last two bytes are dropped.
    QCOMPARE(RNCryptor::keyForPassword(u"中文密码"_s, salt, v2),
             QByteArray::fromHex("4785998d101a8a4f121f4199c187a42351ad9b514080a4925f8fe9d17d2ba8b3"));
    QCOMPARE(RNCryptor::keyForPassword(u"pässwörd"_s, salt, v2),
             QByteArray::fromHex("e8e65ca275644ce5e3cde2860c59a34ad6316106474740fbac46289f97d78176"));
    // Version 3 takes every byte.
    QCOMPARE(RNCryptor::keyForPassword(u"pässwörd"_s, salt, {}),
             QByteArray::fromHex("8e3b1ea3a4b2fbf9098fd1f3017bb175c5e2096594ac5a1586487a956f6043fc"));
}

// Rows cover both versions, a non-ASCII version 2 password, and the padding edges: empty plaintext
// and exactly one block.
void TestRNCryptor::sealedContainersOpen_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("plaintext");
    QTest::newRow("v3") << 3 << u"qvxdbr.Varo"_s << sample();
    QTest::newRow("v2 ASCII") << 2 << u"noticePanel"_s << sample();
    QTest::newRow("v2 non-ASCII") << 2 << u"pässwörd 中文"_s << QByteArray("short");
    QTest::newRow("v3 empty plaintext") << 3 << u"x"_s << QByteArray();
    QTest::newRow("v3 one block exactly") << 3 << u"x"_s << QByteArray(16, 'b');
}

void TestRNCryptor::sealedContainersOpen()
{
    QFETCH(int, version);
    QFETCH(QString, password);
    QFETCH(QByteArray, plaintext);
    const std::optional<QByteArray> sealed = ContainerSealer::seal(plaintext, password, version);
    QVERIFY(sealed);
    // The first byte is the version asked for.
    QCOMPARE(sealed->at(0), static_cast<char>(version));
    // Padding always adds at least one byte and so a block: 0 bytes give 34+16+32 = 82, 16 bytes
    // give 34+32+32 = 98, and the 1000-byte sample gives 34+1008+32 = 1074.
    QCOMPARE(sealed->size(), 34 + (plaintext.size() / 16 + 1) * 16 + 32);
    std::optional<RNCryptorError> error;
    QCOMPARE(ContainerReader::decrypt(sealed, password, &error).value_or("<absent>"), plaintext);
    QVERIFY(!error);
    // Fresh salts and IV every time.
    QVERIFY(ContainerSealer::seal(plaintext, password, version)->left(34) != sealed->left(34));
}

void TestRNCryptor::failures_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("password");
    // "plain" with the expected plaintext, or the error code(s) allowed.
    QTest::addColumn<QList<int>>("errors");
    QTest::addColumn<QByteArray>("plaintext");

    // Each row names the error codes it accepts; a row with none must decrypt to its plaintext.
    // Input shorter than the 34-byte header, such as the 20-byte row, is not an error: it decrypts
    // to nothing.
    const QByteArray good = sealedSample();
    const QList<int> none;
    const int hmac = RNCryptorError::HMACMismatch;
    const int header = RNCryptorError::UnknownHeader;
    const int padding = RNCryptorError::DecodeError;

    QTest::newRow("intact") << good << u"thepassword"_s << none << sample();
    // 3 XOR 0x02 is 1 and 3 XOR 0x07 is 4, versions the reader does not take.
    QTest::newRow("version byte 1") << flipped(good, 0, 0x02) << u"thepassword"_s << QList<int>{header}
                                    << QByteArray();
    QTest::newRow("version byte 4") << flipped(good, 0, 0x07) << u"thepassword"_s << QList<int>{header}
                                    << QByteArray();
    // Clearing bit 0 of the options byte is refused as a parameter error, while flipping another
    // bit is caught only as an HMAC mismatch.
    QTest::newRow("options bit 0 cleared") << flipped(good, 1, 0x01) << u"thepassword"_s
                                           << QList<int>{RNCryptorError::ParamError} << QByteArray();
    QTest::newRow("another options bit")
        << flipped(good, 1, 0x02) << u"thepassword"_s << QList<int>{hmac} << QByteArray();
    // A wrong password or salt gives other keys; which of the padding and HMAC checks fails is
    // left open, so both codes are allowed.
    QTest::newRow("wrong password") << good << u"thepassworD"_s << QList<int>{hmac, padding} << QByteArray();
    QTest::newRow("flipped HMAC bit")
        << flipped(good, good.size() - 5, 0x10) << u"thepassword"_s << QList<int>{hmac} << QByteArray();
    QTest::newRow("flipped salt bit")
        << flipped(good, 12, 0x01) << u"thepassword"_s << QList<int>{hmac, padding} << QByteArray();
    QTest::newRow("flipped ciphertext bit")
        << flipped(good, 40, 0x01) << u"thepassword"_s << QList<int>{hmac} << QByteArray();
    QTest::newRow("empty") << QByteArray() << u"thepassword"_s << none << QByteArray();
    QTest::newRow("one byte") << good.left(1) << u"thepassword"_s << none << QByteArray();
    QTest::newRow("short header") << good.left(20) << u"thepassword"_s << none << QByteArray();
    // The header alone, with no ciphertext and no HMAC, ends as an HMAC mismatch.
    QTest::newRow("header only") << good.left(34) << u"thepassword"_s << QList<int>{hmac} << QByteArray();
    QTest::newRow("fewer than 32 bytes after the header")
        << good.left(34 + 20) << u"thepassword"_s << QList<int>{hmac, padding} << QByteArray();
    // Dropping the last byte moves where the HMAC starts, so the ciphertext may no longer be whole
    // 16-byte blocks; an alignment error is accepted as well.
    QTest::newRow("last byte missing")
        << good.left(good.size() - 1) << u"thepassword"_s
        << QList<int>{hmac, padding, RNCryptorError::AlignmentError} << QByteArray();
}

void TestRNCryptor::failures()
{
    QFETCH(QByteArray, container);
    QFETCH(QString, password);
    QFETCH(QList<int>, errors);
    QFETCH(QByteArray, plaintext);

    std::optional<RNCryptorError> error;
    const std::optional<QByteArray> result = ContainerReader::decrypt(container, password, &error);
    if (errors.isEmpty()) {
        QVERIFY2(!error, error ? qPrintable(error->text()) : "");
        QVERIFY(result);
        QCOMPARE(*result, plaintext);
        return;
    }
    QVERIFY(!result);
    QVERIFY(error);
    // On failure the result must be absent and the code one of the row's; HMAC and header errors
    // carry a fixed description, any other code only a text.
    QVERIFY2(errors.contains(error->code), qPrintable(QString::number(error->code)));
    if (error->code == RNCryptorError::HMACMismatch) {
        QCOMPARE(error->localizedDescription, u"HMAC Mismatch"_s);
    } else if (error->code == RNCryptorError::UnknownHeader) {
        QCOMPARE(error->localizedDescription, u"Unknown header"_s);
    } else {
        QVERIFY(error->localizedDescription.isEmpty());
        QVERIFY(!error->text().isEmpty());
    }
}

// Feeds the sealed sample in 7-byte pieces, so the 34-byte header is complete only with the fifth
// piece (35 bytes), and collects whatever the callback receives. finished takes from.isFinished()
// at each call, so it ends true only if the last callback came after completion.
void TestRNCryptor::headerMayArriveInPieces()
{
    const QByteArray container = sealedSample();
    QByteArray collected;
    bool finished = false;
    ContainerReader cryptor(u"thepassword"_s, [&](RNCryptor& from, const QByteArray& piece) {
        collected.append(piece);
        finished = from.isFinished();
    });
    for (qsizetype i = 0; i < container.size(); i += 7) {
        cryptor.addData(container.mid(i, 7));
    }
    cryptor.finish();
    QVERIFY(finished);
    QVERIFY(!cryptor.error());
    QCOMPARE(collected, sample());
    // A finished cryptor takes nothing more.
    cryptor.addData("more");
    cryptor.finish();
    QCOMPARE(collected, sample());
}

void TestRNCryptor::consistentTimeComparison_data()
{
    QTest::addColumn<QByteArray>("computed");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("equal");
    QTest::newRow("equal") << QByteArray("abcd") << QByteArray("abcd") << true;
    QTest::newRow("first byte") << QByteArray("abcd") << QByteArray("xbcd") << false;
    QTest::newRow("last byte") << QByteArray("abcd") << QByteArray("abcx") << false;
    // Arrays of different length compare unequal even when one is a prefix or a repeat of the
    // other; two empty arrays compare equal.
    QTest::newRow("stored shorter, same start") << QByteArray("abcd") << QByteArray("ab") << false;
    QTest::newRow("stored repeats computed") << QByteArray("ab") << QByteArray("abab") << false;
    QTest::newRow("stored empty") << QByteArray("abcd") << QByteArray() << false;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
}

void TestRNCryptor::consistentTimeComparison()
{
    QFETCH(QByteArray, computed);
    QFETCH(QByteArray, stored);
    QFETCH(bool, equal);
    QCOMPARE(isEqualInConstantTime(computed, stored), equal);
}
