#pragma once

#include <QObject>

// Several signatures searched in one read of a file, against a plain search of each.
class TestSignatureSet : public QObject {
    Q_OBJECT

private slots:
    void findsWhatAPlainSearchFinds_data();
    void findsWhatAPlainSearchFinds();
    void findsSignaturesAcrossBlocks();
    void randomContentsAgreeWithAPlainSearch();
};
