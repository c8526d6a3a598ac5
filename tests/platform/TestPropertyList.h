#pragma once

#include <QObject>

// Property lists measured before libplist sees them: depth, shared objects, cycles, and the
// forms that could be read two ways.
class TestPropertyList : public QObject {
    Q_OBJECT

private slots:
    void boundsBeforeParsing_data();
    void boundsBeforeParsing();
    void binaryListsTurnIntoXml();
    void hostileBundlesAreNamedNotFatal();
};
