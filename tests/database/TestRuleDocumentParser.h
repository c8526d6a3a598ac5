/*
 * Declares the Qt Test slots for the rule document parser tests; each _data slot supplies the rows
 * for the slot of the same name.
 */
#pragma once

#include <QObject>

class TestRuleDocumentParser : public QObject {
    Q_OBJECT

private slots:
    void parsesDocuments_data();
    void parsesDocuments();
    void readsEveryEncoding_data();
    void readsEveryEncoding();
    void refusesHostileOrBrokenDocuments_data();
    void refusesHostileOrBrokenDocuments();
    void absentBytesDoNothing();
    void survivesDeepNesting();
    void largeDocumentsAreRead();
};
