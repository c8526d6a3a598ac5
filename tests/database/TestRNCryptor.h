/*
 * Declares the QtTest slots for the encrypted-container tests: vector checks, sealing round trips,
 * failure codes, streamed input and byte comparison; each _data slot feeds the same-named test.
 */
#pragma once

#include <QObject>

class TestRNCryptor : public QObject {
    Q_OBJECT

private slots:
    void passwordVectorsDecrypt_data();
    void passwordVectorsDecrypt();
    void keyDerivationVectors_data();
    void keyDerivationVectors();
    void keyVectorsDecrypt_data();
    void keyVectorsDecrypt();
    void versionTwoCutsNonAsciiPasswords();
    void sealedContainersOpen_data();
    void sealedContainersOpen();
    void failures_data();
    void failures();
    void headerMayArriveInPieces();
    void consistentTimeComparison_data();
    void consistentTimeComparison();
};
