#pragma once

#include <QObject>

// The code-signature reader and the application index, on bundles made by the tests.
class TestCodeSignature : public QObject {
    Q_OBJECT

private slots:
    void signedBundlesNameTheirChain_data();
    void signedBundlesNameTheirChain();
    void failingSignaturesNameNothing_data();
    void failingSignaturesNameNothing();
    void programsSayWhoSignedThem_data();
    void programsSayWhoSignedThem();
    void hostileExecutablesNeverCrash();
    void indexesTheApplicationFolders();
};
