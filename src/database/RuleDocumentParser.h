#pragma once

#include "database/ThreatEntry.h"
#include "database/RuleDocumentReceiver.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct _xmlParserCtxt;

// Reads a rule document into threat entries and their rule items and hands them to the delegate,
// only when the whole document parsed cleanly. Used once per load, on one thread.
//
// The parser is libxml2's event interface. Documents with a document type declaration are
// refused (no entity definitions, no external loads, no expansion bombs); the predefined entities
// and character references are decoded.
class RuleDocumentParser {
public:
    // The largest rule document taken, far above any real database.
    static constexpr qsizetype maximumDocumentSize = qsizetype(256) << 20;

    RuleDocumentParser();

    // True while character data belongs to the item just started.
    bool loadingItem = false;
    QList<ThreatEntry> entries;
    // Receives the list at the end of a clean parse; must outlive the load.
    RuleDocumentReceiver* delegate = nullptr;

    // Absent bytes: nothing happens. Otherwise load() with the bytes.
    void loadData(const std::optional<QByteArray>& data);
    void load(const QByteArray& data);

    void addThreatEntry(const std::optional<QString>& name, const QString& elementName);
    void addRuleItem(const QHash<QString, QString>& attributes);

    void parserDidStartDocument();
    void parserDidStartElement(const QString& elementName, const QHash<QString, QString>& attributes);
    void parserFoundCharacters(const QString& text);
    void parserDidEndElement(const QString& elementName);
    void parserDidEndDocument();

    // Why the last document was rejected ("" after a clean parse or before any load).
    QString errorString() const { return lastError; }

    // The rule type for a "tipul" keyword; 11 for an unknown one.
    static RuleKind ruleTypeForKeyword(const QString& keyword);
    // "recursionDepth": leading white space skipped, decimal digits up to the first non-digit.
    static std::int64_t leadingInteger(const QString& text);

private:
    struct SaxCallbacks;
    friend struct SaxCallbacks;

    _xmlParserCtxt* parserContext = nullptr;
    // Character data arrives in pieces; consecutive pieces of literal text form one run, while an
    // entity or character reference is a run of its own.
    QString currentRun;
    bool runOpen = false;
    bool runIsReference = false;
    bool refused = false;
    int depth = 0;
    QString lastError;
    // The bytes being parsed, as the parser reads them.
    QByteArray document;
};
